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
// `spareProcessor`: nothing else is being answered, so a large page may be
// compressed in two parts at once, the second on a thread kept for it.
std::string gzip(std::string_view plain, bool spareProcessor = false);

}  // namespace quorva::proxy
