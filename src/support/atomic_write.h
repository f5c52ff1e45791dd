#pragma once
#include <filesystem>
#include <string_view>

#include "support/error.h"

namespace quorva::support {

// How a new file's mode is set: exactly (a private file must stay private
// whatever the umask), or through the user's umask like any file a program creates.
enum class NewFileMode { exact, umasked };

// Writes to a temporary file in the same directory and renames it over the
// target, so a failure never leaves a truncated file. An existing file keeps
// its mode; a new one gets `newFileMode`.
Result<> writeFileAtomic(const std::filesystem::path& path, std::string_view data,
                         std::filesystem::perms newFileMode = std::filesystem::perms(0644),
                         NewFileMode rule = NewFileMode::exact);

}  // namespace quorva::support
