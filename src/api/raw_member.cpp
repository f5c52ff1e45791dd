#include "api/raw_member.h"

#include "support/utf8.h"

#include <cstdint>

namespace quorva::api {
namespace {

// A forward-only reader over text already validated as JSON: it only needs to
// find where things end, so malformed input just ends the scan.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  bool atEnd() const { return pos_ >= text_.size(); }
  char peek() const { return atEnd() ? '\0' : text_[pos_]; }
  std::size_t pos() const { return pos_; }

  void skipSpace() {
    while (!atEnd() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) ++pos_;
  }

  bool consume(char c) {
    if (peek() != c) return false;
    ++pos_;
    return true;
  }

  // Reads a string literal; its unescaped text goes to `out` when given.
  bool string(std::string* out) {
    if (!consume('"')) return false;
    while (!atEnd()) {
      char c = text_[pos_++];
      if (c == '"') return true;
      if (c != '\\') {
        if (out) out->push_back(c);
        continue;
      }
      if (atEnd()) return false;
      char e = text_[pos_++];
      switch (e) {
        case 'b': append(out, '\b'); break;
        case 'f': append(out, '\f'); break;
        case 'n': append(out, '\n'); break;
        case 'r': append(out, '\r'); break;
        case 't': append(out, '\t'); break;
        case 'u': {
          std::uint32_t cp = 0;
          if (!hex4(cp)) return false;
          if (cp >= 0xD800 && cp <= 0xDBFF && text_.substr(pos_, 2) == "\\u") {
            std::size_t save = pos_;
            pos_ += 2;
            std::uint32_t low = 0;
            if (hex4(low) && low >= 0xDC00 && low <= 0xDFFF) {
              cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            } else {
              pos_ = save;
            }
          }
          if (out) support::appendUTF8(*out, static_cast<char32_t>(cp));
          break;
        }
        default: append(out, e); break;  // \" \\ \/
      }
    }
    return false;
  }

  // Skips one value of any kind.
  bool value() {
    skipSpace();
    char c = peek();
    if (c == '"') return string(nullptr);
    if (c == '{' || c == '[') return container();
    // Numbers and the literals true, false, null end at a delimiter.
    std::size_t start = pos_;
    while (!atEnd()) {
      char d = peek();
      if (d == ',' || d == '}' || d == ']' || d == ' ' || d == '\t' || d == '\n' || d == '\r') break;
      ++pos_;
    }
    return pos_ > start;
  }

 private:
  static void append(std::string* out, char c) {
    if (out) out->push_back(c);
  }

  bool hex4(std::uint32_t& cp) {
    if (pos_ + 4 > text_.size()) return false;
    for (int i = 0; i < 4; ++i) {
      char h = text_[pos_++];
      cp <<= 4;
      if (h >= '0' && h <= '9') cp |= static_cast<std::uint32_t>(h - '0');
      else if (h >= 'a' && h <= 'f') cp |= static_cast<std::uint32_t>(h - 'a' + 10);
      else if (h >= 'A' && h <= 'F') cp |= static_cast<std::uint32_t>(h - 'A' + 10);
      else return false;
    }
    return true;
  }

  // Skips an object or array, whatever it nests; strings may hold brackets.
  bool container() {
    int depth = 0;
    while (!atEnd()) {
      char c = peek();
      if (c == '"') {
        if (!string(nullptr)) return false;
        continue;
      }
      ++pos_;
      if (c == '{' || c == '[') ++depth;
      if (c == '}' || c == ']') {
        if (--depth == 0) return true;
      }
    }
    return false;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

std::optional<std::string> rawMember(std::string_view json, std::string_view key) {
  // The decoder skips a UTF-8 byte order mark before the document; so must we.
  if (json.starts_with("\xEF\xBB\xBF")) json.remove_prefix(3);
  Scanner s(json);
  s.skipSpace();
  if (!s.consume('{')) return std::nullopt;
  std::optional<std::string> found;
  s.skipSpace();
  if (s.consume('}')) return found;
  while (true) {
    s.skipSpace();
    std::string name;
    if (!s.string(&name)) return found;
    s.skipSpace();
    if (!s.consume(':')) return found;
    s.skipSpace();
    std::size_t start = s.pos();
    if (!s.value()) return found;
    if (name == key) found = std::string(json.substr(start, s.pos() - start));
    s.skipSpace();
    if (s.consume(',')) continue;
    return found;
  }
}

}  // namespace quorva::api
