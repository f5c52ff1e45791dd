#pragma once
// Which notification source watches a theme directory: the system's
// notifications where they see every change, polling where they cannot be had
// or cannot see changes made on the far side of a share.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "support/error.h"
#include "watcher/notification_source.h"

namespace quorva::watcher {

inline constexpr std::chrono::milliseconds kDefaultPollInterval{500};

// Why polling stands in for notifications nobody asked to replace.
enum class Fallback {
  none,
  unavailable,     // the system would not give a notification source
  blindFileSystem  // the directory's file system does not report changes made elsewhere
};

struct SourceChoice {
  std::unique_ptr<NotificationSource> source{};
  Fallback fallback = Fallback::none;
  // For `unavailable` the source's error, for `blindFileSystem` the file system's name.
  std::string detail{};
  std::chrono::milliseconds pollInterval{0};  // 0 when not polling
};

// The name of a file system (statfs's f_type) on which files may change where
// this system's notifications cannot see it: network shares and the folders a
// host or a virtual machine's host shares in. Empty for any other.
std::string_view blindFileSystem(long type);

using SourceFactory = std::function<Result<std::unique_ptr<NotificationSource>>()>;

// Polling every `*poll` when it is given. Otherwise the platform's
// notifications (`notifications`), unless they cannot be had or `dir` lies on
// a blind file system: then polling every kDefaultPollInterval, with the reason.
SourceChoice chooseSource(const std::filesystem::path& dir, std::optional<std::chrono::milliseconds> poll,
                          const SourceFactory& notifications = newNotificationSource);

}  // namespace quorva::watcher
