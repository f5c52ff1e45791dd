#pragma once
#include <filesystem>
#include <string_view>

#include "support/error.h"

namespace quorva::support {

// What a write does to the mode of a file that already exists.
enum class ExistingMode {
  keep,     // the user may have chosen it
  replace,  // the file must end up with the given mode (credentials)
};

// How a new file's mode is set: exactly (a private file must stay private
// whatever the umask), or through the user's umask like any file a program creates.
enum class NewFileMode { exact, umasked };

// Whether the data is forced to the disk before the rename. The rename alone
// already keeps an interrupted write from leaving a truncated file; syncing
// also survives a power loss, at the cost of a disk flush per file.
enum class SyncToDisk { yes, no };

// Writes to a temporary file in the same directory and renames it over the
// target, so a failure never leaves a truncated file. A new file gets `mode`;
// an existing one keeps its own unless `existing` says to replace it.
Result<> writeFileAtomic(const std::filesystem::path& path, std::string_view data,
                         std::filesystem::perms mode = std::filesystem::perms(0644),
                         ExistingMode existing = ExistingMode::keep, NewFileMode rule = NewFileMode::exact,
                         SyncToDisk sync = SyncToDisk::yes);

// `mode` less the process's umask: what a plain create(2) with `mode` would give
// a new file. For project files, which follow the user's umask as other tools' do.
std::filesystem::perms lessUmask(std::filesystem::perms mode);

}  // namespace quorva::support
