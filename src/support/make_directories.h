#pragma once
#include <filesystem>

#include "support/error.h"

namespace quorva::support {

// Whether the process's umask may narrow the mode of new directories.
enum class Umask { apply, ignore };

// Creates `dir` and its missing ancestors with `mode`; directories that exist
// keep theirs. Fails with "mkdir <path>: <reason>", naming the component in the
// way (a file where a directory should be: "not a directory").
Result<> makeDirectories(const std::filesystem::path& dir, std::filesystem::perms mode, Umask umask);

}  // namespace quorva::support
