#pragma once
#include <filesystem>
#include <string_view>

#include "support/error.h"

namespace quorva::support {

// How a new file's mode is set: exactly (a private file must stay private
// whatever the umask), or through the user's umask like any file a program creates.
enum class NewFileMode { exact, umasked };

// Whether the data is forced to the disk before the rename. The rename alone
// already keeps an interrupted write from leaving a truncated file; syncing
// also survives a power loss, at the cost of a disk flush per file.
enum class SyncToDisk { yes, no };

// Writes to a temporary file in the same directory and renames it over the
// target, so a failure never leaves a truncated file. An existing file keeps
// its mode; a new one gets `newFileMode`.
Result<> writeFileAtomic(const std::filesystem::path& path, std::string_view data,
                         std::filesystem::perms newFileMode = std::filesystem::perms(0644),
                         NewFileMode rule = NewFileMode::exact, SyncToDisk sync = SyncToDisk::yes);

}  // namespace quorva::support
