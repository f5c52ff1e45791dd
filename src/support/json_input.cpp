/*
 * Guards outside JSON against deep nesting with one bracket-counting scan before nlohmann::json
 * parses it, and strips the library's exception tag from parse errors.
 */
#include "support/json_input.h"

#include <fmt/format.h>

#include <string>

namespace quorva::support {

Result<> checkJSONDepth(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        ++i;  // the escaped character cannot end the string
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    switch (c) {
      case '"': inString = true; break;
      case '[':
      case '{':
        if (++depth > limit) return fail(fmt::format("JSON nested deeper than {} levels", limit));
        break;
      case ']':
      case '}':
        // A closer with nothing open is ignored rather than taking depth below zero; the parser
        // reports it.
        if (depth > 0) --depth;
        break;
      default: break;
    }
  }
  return {};
}

Result<nlohmann::json> parseJSON(std::string_view text) {
  if (auto shallow = checkJSONDepth(text); !shallow) return std::unexpected(shallow.error());
  try {
    return nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    std::string message = e.what();
    if (message.starts_with("[json.exception.")) {
      if (auto end = message.find("] "); end != std::string::npos) message.erase(0, end + 2);
    }
    return fail(std::move(message));
  }
}

}  // namespace quorva::support
