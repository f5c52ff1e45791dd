#pragma once
// The messages for inotify's per-user limits, which otherwise surface as a
// bare "no space left on device" or "too many open files".

#include <filesystem>
#include <string_view>

#include "support/error.h"

namespace quorva::watcher {

inline constexpr std::string_view kWatchLimitSetting = "fs.inotify.max_user_watches";
inline constexpr std::string_view kInstanceLimitSetting = "fs.inotify.max_user_instances";

// The error for a directory inotify refused to watch with `err`.
Error watchError(const std::filesystem::path& dir, int err);
// The error for inotify refusing a new instance with `err`.
Error instanceError(int err);

}  // namespace quorva::watcher
