#pragma once
// Messages for failed system calls in the form users know from other tools:
// "open /path: permission denied".

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "support/error.h"

namespace quorva::support {

// The system's description of `err`, starting lower-case ("no such file or directory").
std::string errnoText(int err);

// "<op> <path>: <reason>"; kind notFound for ENOENT.
Error osError(std::string_view op, const std::filesystem::path& path, int err);
Error osError(std::string_view op, const std::filesystem::path& path, const std::error_code& ec);

}  // namespace quorva::support
