#pragma once
// What the commands that sync (push, pull, theme dev) share about the sync record.

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

#include "api/records.h"
#include "sync/ledger.h"
#include "sync/plan.h"
#include "sync/record.h"

namespace quorva::cmd {

enum class NoteMissing { no, yes };

// The record of `store` in `themeDir`; nothing when there is none to trust.
// A record that exists but cannot be used gets one notice line through
// `note`; so does a missing one when `noteMissing` says so (a command run
// without the flags that use the record says nothing of it).
std::optional<sync::Record> loadSyncRecord(const std::filesystem::path& themeDir, const std::string& store,
                                           NoteMissing noteMissing, const std::function<void(std::string)>& note);

// The warning, one line without its end, for a file a sync is about to send
// over work done on the store since the record.
std::string storeWorkWarning(const std::string& path);

// Saves what `ledger` gained since the sync started (see Ledger::saveIfChanged);
// a record that cannot be saved is one warning line on `err`, never a failure.
void saveSyncRecord(const sync::Ledger& ledger, std::ostream& err);

sync::StoreListing storeListing(const api::FileListResponse& list);

}  // namespace quorva::cmd
