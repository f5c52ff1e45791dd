#include "support/json_output.h"

#include <string_view>

namespace quorva::support {

namespace {

// Angle brackets and ampersands are escaped so the output is safe to embed in
// HTML; the line and paragraph separators so it is safe in JavaScript. These
// characters can only occur inside strings, so rewriting the text is exact.
std::string escapeForEmbedding(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '<') {
      out += "\\u003c";
    } else if (c == '>') {
      out += "\\u003e";
    } else if (c == '&') {
      out += "\\u0026";
    } else if (c == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
               (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
      out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

std::string dump(const nlohmann::ordered_json& value, int indent) {
  // `replace` substitutes U+FFFD for invalid UTF-8 instead of throwing.
  return escapeForEmbedding(value.dump(indent, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

}  // namespace

std::string toIndentedJSON(const nlohmann::ordered_json& value) { return dump(value, 2); }

std::string toCompactJSON(const nlohmann::ordered_json& value) { return dump(value, -1); }

}  // namespace quorva::support
