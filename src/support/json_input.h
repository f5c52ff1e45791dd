#pragma once
// Reading JSON that comes from outside: the platform's answers, a download, the
// user's files. The parser does not recurse, but copying, converting and printing
// a document do, so a few hundred bytes nested a hundred thousand deep would end
// the process with a stack overflow. Every outside document passes a depth bound
// first, and a deeper one is treated as invalid.

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string_view>

#include "support/error.h"

namespace quorva::support {

// Far deeper than any real document, far shallower than the stack allows.
inline constexpr std::size_t kMaxJSONDepth = 512;

// A theme's manifest (theme.json) is a few hundred bytes. Wherever one is read,
// a larger one counts as no manifest instead of being held, parsed and rewritten.
inline constexpr std::size_t kMaxThemeJSONBytes = std::size_t{1} << 20;

// Fails when arrays and objects in `text` nest deeper than `limit` (brackets in
// strings do not count). Cheap: one pass, nothing built. Text that is not JSON
// passes, for the parser to say what is wrong with it.
Result<> checkJSONDepth(std::string_view text, std::size_t limit = kMaxJSONDepth);

// One whole document, depth-checked; a parse error in the library's words
// without its "[json.exception...]" tag.
Result<nlohmann::json> parseJSON(std::string_view text);

}  // namespace quorva::support
