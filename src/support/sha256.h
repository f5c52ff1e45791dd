#pragma once
// SHA-256 digests, over nettle.

#include <string>
#include <string_view>

namespace quorva::support {

// The SHA-256 digest of `data` as 64 lower-case hexadecimal digits.
std::string sha256Hex(std::string_view data);

}  // namespace quorva::support
