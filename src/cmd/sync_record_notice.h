#pragma once
// What the commands that sync (push, pull, theme dev) share about the sync record.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "api/records.h"
#include "sync/plan.h"
#include "sync/record.h"

namespace quorva::cmd {

enum class NoteMissing { no, yes };

struct SyncRecordFound {
  std::optional<sync::Record> record;  // nothing when there is none to trust
  bool present = false;                // a record file exists, usable or not
};

// The record of `store` in `themeDir`. A record that exists but cannot be
// used gets one notice line through `note`; so does a missing one when
// `noteMissing` says so (a command run without the flags that use the record
// says nothing of it).
SyncRecordFound loadSyncRecord(const std::filesystem::path& themeDir, const std::string& store, NoteMissing noteMissing,
                               const std::function<void(std::string)>& note);

// Whether a sync keeps the record: once a theme has one (usable or not, it is
// then rewritten), or when a flag that relies on it starts one. A theme that
// never used them is left as it always was, with nothing added to its folder.
inline bool keepsRecord(const SyncRecordFound& found, bool flagStartsOne) { return found.present || flagStartsOne; }

sync::StoreListing storeListing(const api::FileListResponse& list);

}  // namespace quorva::cmd
