#pragma once
#include <cstddef>
#include <filesystem>
#include <string>

#include "support/error.h"

namespace quorva::support {

// Whole file as bytes; kind notFound when it does not exist.
Result<std::string> readFile(const std::filesystem::path& path);

// For files that come from outside (a project's settings, a theme's manifest):
// the whole file when it is a regular file of at most `maxBytes`; otherwise an
// error saying so ("read <path>: not a regular file", "… larger than 1.0 MB").
// A FIFO or device never blocks it and is never read.
Result<std::string> readRegularFile(const std::filesystem::path& path, std::size_t maxBytes);

}  // namespace quorva::support
