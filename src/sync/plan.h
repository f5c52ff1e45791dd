#pragma once
// Comparing a theme's local files, the store's listing and the sync record:
// what each file's state is, whether a sync sends it, and whether sending it
// would overwrite work the other side did since the last sync. Pure: the
// callers list, read and hash.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sync/record.h"

namespace quorva::sync {

// The store's listing: path → the size it lists.
using StoreListing = std::map<std::string, std::int64_t>;

struct LocalFile {
  std::string path;  // theme-relative, "/" separators
  std::string sha256;
};

enum class Reason {
  added,               // "new": on the sending side only, and not in the record
  unrecorded,          // "not in the sync record": there is no record to compare with
  changedLocally,      // "changed locally" (a local file changed, appeared or vanished)
  changedOnStore,      // "changed on the store" (listed at another size, appeared or vanished there)
  changedOnBothSides,  // "changed locally and on the store"
  unchanged,           // "unchanged"
};
std::string_view reasonText(Reason reason);

struct PushStep {
  std::string path;
  Reason reason = Reason::unchanged;
  bool upload = true;
  bool overwritesStoreWork = false;  // the store changed it since the record, and it is sent
};

enum class OnlyChanged { no, yes };

// Why a push would send `file` (see planPush).
Reason pushReason(const LocalFile& file, const std::optional<StoreListing>& listing,
                  const std::optional<Record>& record);

// One step per local file, in their order. Without a record every file is
// sent and nothing is compared; without a listing (a push that did not list)
// the store side is taken as unchanged.
std::vector<PushStep> planPush(const std::vector<LocalFile>& local, const std::optional<StoreListing>& listing,
                               const std::optional<Record>& record, OnlyChanged onlyChanged);

struct PullStep {
  std::string path;                 // as the store lists it
  Reason reason = Reason::unchanged;
  bool overwritesLocalWork = false;  // the local file changed since the record, and is replaced
};

struct ListedFile {
  std::string path;
  std::int64_t size = 0;
};

// One step per listed file, in listing order. `local` holds the digests of
// the local files the pull would write, by the listed path; a path missing
// there has no local file.
std::vector<PullStep> planPull(const std::vector<ListedFile>& listed, const std::map<std::string, std::string>& local,
                               const std::optional<Record>& record);

}  // namespace quorva::sync
