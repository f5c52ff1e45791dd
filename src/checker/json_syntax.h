#pragma once
// A JSON syntax test that builds nothing: theme files can be large, and all
// the checker needs is "is this exactly one JSON value" plus, for theme.json,
// which keys its top-level object has.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorva::checker {

enum class JSONKind { object, array, string, number, boolean, null };

struct JSONSyntax {
  // Empty when the text is exactly one JSON value (RFC 8259, UTF-8) with only
  // white space around it; otherwise a description of the first fault.
  std::optional<std::string> error;
  std::size_t errorAt = 0;               // offset of that fault, the text's size at an early end
  JSONKind kind = JSONKind::null;        // of the top-level value, when valid
  std::vector<std::string> topLevelKeys;  // decoded, in text order; only when asked for and valid
};

enum class CollectKeys { no, yes };

JSONSyntax scanJSON(std::string_view text, CollectKeys collect = CollectKeys::no);

}  // namespace quorva::checker
