#pragma once
// JSON output conventions for files and --json: two-space indentation, keys in
// record order (use ordered_json), "<" ">" "&" escaped as \u003c \u003e \u0026,
// invalid UTF-8 replaced rather than thrown on. Include only where JSON is built.

#include <nlohmann/json.hpp>
#include <string>

namespace quorva::support {

// Two-space indented document, no trailing line break.
std::string toIndentedJSON(const nlohmann::ordered_json& value);
// Compact form, same escaping.
std::string toCompactJSON(const nlohmann::ordered_json& value);

}  // namespace quorva::support
