#pragma once
// gzip bodies of forwarded pages: decoded to be rewritten, encoded again.

#include <cstddef>
#include <string>
#include <string_view>

#include "support/error.h"

namespace quorva::proxy {

// The decoded bytes of a gzip body (one or more members). Fails on corrupt or
// truncated input, and when the decoded size would pass `limit` bytes.
Result<std::string> gunzip(std::string_view compressed, std::size_t limit);

// `plain` as one gzip member at zlib's default compression level.
std::string gzip(std::string_view plain);

}  // namespace quorva::proxy
