#pragma once
// Where the watcher's file-change notifications come from. An interface so a
// platform other than Linux can bring its own source, and so tests can fail
// registration on purpose.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/error.h"

namespace quorva::watcher {

// What one notification says happened; a notification may carry several.
enum NotificationKind : std::uint32_t {
  kCreated = 1u << 0,      // a new entry, or one moved in from another name
  kWritten = 1u << 1,
  kRemoved = 1u << 2,
  kMovedAway = 1u << 3,    // moved to another name (which may lie outside the tree)
  kAttributes = 1u << 4,
  kIsDirectory = 1u << 5,  // the entry named is a directory
  // Not about one entry: the system dropped notifications because too many
  // were waiting (path is empty).
  kOverflow = 1u << 6,
  // The directory first added (the tree's root) was removed or moved away.
  kRootGone = 1u << 7,
};

struct Notification {
  std::string path;  // the watched directory joined with the entry's name
  std::uint32_t kinds = 0;
};

class NotificationSource {
 public:
  virtual ~NotificationSource() = default;
  // Watches one directory (not what lies below it). Only the thread that
  // calls wait() may call add().
  virtual Result<> add(const std::filesystem::path& dir) = 0;
  // Blocks until notifications arrive or close() is called. nullopt once
  // closed; an error the source reports is returned and the source goes on.
  virtual std::optional<Result<std::vector<Notification>>> wait() = 0;
  // Wakes wait() for good; safe from any thread, any number of times.
  virtual void close() = 0;
};

// The platform's source (Linux: inotify). Fails when the system will not give
// one, naming the limit when that is the reason.
Result<std::unique_ptr<NotificationSource>> newNotificationSource();

// A source that lists the added directories every `interval` and reports what
// changed since the last look (size, modification and change time to the
// nanosecond, inode, type). Slower to notice, but it sees changes that the
// system's notifications do not report, such as those made on the other side
// of a network share.
std::unique_ptr<NotificationSource> newPollingSource(std::chrono::milliseconds interval);

}  // namespace quorva::watcher
