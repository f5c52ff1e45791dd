#pragma once
#include <filesystem>
#include <string>

#include "support/error.h"

namespace quorva::support {

// Whole file as bytes; kind notFound when it does not exist.
Result<std::string> readFile(const std::filesystem::path& path);

}  // namespace quorva::support
