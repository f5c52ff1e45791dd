#pragma once
#include <cstdint>
#include <string>

namespace quorva::support {

// Below 1024: "%d B"; otherwise base 1024, one decimal, a unit from "KMGTPE": "%.1f %cB".
std::string formatByteSize(std::uint64_t bytes);

}  // namespace quorva::support
