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

// Writes to a temporary file in the same directory and renames it over the
// target, so a failure never leaves a truncated file. A new file gets `mode`;
// an existing one keeps its own unless `existing` says to replace it.
Result<> writeFileAtomic(const std::filesystem::path& path, std::string_view data,
                         std::filesystem::perms mode = std::filesystem::perms(0644),
                         ExistingMode existing = ExistingMode::keep);

}  // namespace quorva::support
