#pragma once
#include <filesystem>
#include <string_view>

#include "support/error.h"

namespace quorva::support {

// Writes to a temporary file in the same directory and renames it over the
// target, so a failure never leaves a truncated file. An existing file keeps
// its mode; a new one gets `newFileMode`.
Result<> writeFileAtomic(const std::filesystem::path& path, std::string_view data,
                         std::filesystem::perms newFileMode = std::filesystem::perms(0644));

// `mode` less the process's umask: what a plain create(2) with `mode` would give
// a new file. For project files, which follow the user's umask as other tools' do.
std::filesystem::perms lessUmask(std::filesystem::perms mode);

}  // namespace quorva::support
