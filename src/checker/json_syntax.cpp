/*
 * Checks JSON text in a single pass without building any values. Scanner walks the bytes with an
 * index `i_`, a stack of open containers and three states: expecting a value, expecting an object
 * key, or expecting what follows a value. Token helpers (string, number, literal) either move `i_`
 * past their token or return a message, and the first message ends the scan. `run` then records
 * where the scan stopped. Top-level object keys are decoded by `decodeString` only after
 * `string()` has accepted their literal, which is what lets the decoder skip bounds and digit
 * checks.
 */
#include "checker/json_syntax.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>

#include "support/text.h"
#include "support/utf8.h"

namespace quorva::checker {
namespace {

// Only the four JSON white-space bytes count; a form feed or vertical tab between tokens is a
// fault.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The body of a string literal already known to be valid, escapes resolved.
// A lone surrogate escape becomes U+FFFD.
std::string decodeString(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  auto hex4 = [&](std::size_t at) {
    char32_t v = 0;
    for (std::size_t k = 0; k < 4; ++k) v = v * 16 + static_cast<char32_t>(support::hexDigitValue(raw[at + k]));
    return v;
  };
  for (std::size_t i = 0; i < raw.size();) {
    if (raw[i] != '\\') {
      out += raw[i++];
      continue;
    }
    // A validated literal never ends in a lone backslash, so `raw[i + 1]` exists.
    const char e = raw[i + 1];
    i += 2;
    switch (e) {
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        char32_t r = hex4(i);
        i += 4;
        if (r >= 0xD800 && r < 0xDC00) {
          if (i + 6 <= raw.size() && raw[i] == '\\' && raw[i + 1] == 'u') {
            const char32_t low = hex4(i + 2);
            if (low >= 0xDC00 && low < 0xE000) {
              r = 0x10000 + ((r - 0xD800) << 10) + (low - 0xDC00);
              i += 6;
            } else {
              // The escape that follows is not consumed; the next iteration decodes it on its own.
              r = 0xFFFD;
            }
          } else {
            r = 0xFFFD;
          }
        } else if (r >= 0xDC00 && r < 0xE000) {
          r = 0xFFFD;
        }
        support::appendUTF8(out, r);
        break;
      }
      default: out += e; break;  // '"', '\\', '/'
    }
  }
  return out;
}

// A character of the input as it reads in a message: 'x', '\n', '\x01', '\xff'.
std::string quoteChar(std::string_view rest) {
  const unsigned char c = static_cast<unsigned char>(rest.front());
  // Quote and backslash are escaped so the quoted character reads unambiguously in the message.
  if (c == '\'') return "'\\''";
  if (c == '\\') return "'\\\\'";
  if (c >= 0x20 && c < 0x7F) return fmt::format("'{}'", static_cast<char>(c));
  switch (c) {
    case '\n': return "'\\n'";
    case '\r': return "'\\r'";
    case '\t': return "'\\t'";
    default: break;
  }
  // ASCII control bytes other than these three, and 0x7F, print as hex.
  if (c < 0x80) return fmt::format("'\\x{:02x}'", c);
  const auto r = support::decodeRune(rest);
  // A byte that does not start valid UTF-8 prints as that single byte.
  if (!r.valid) return fmt::format("'\\x{:02x}'", c);
  // Spelled out: a byte order mark or a non-breaking space would print as nothing.
  if (r.rune > 0xFFFF) return fmt::format("'\\U{:08x}'", static_cast<std::uint32_t>(r.rune));
  return fmt::format("'\\u{:04x}'", static_cast<std::uint32_t>(r.rune));
}

class Scanner {
 public:
  Scanner(std::string_view text, CollectKeys collect) : s_(text), collect_(collect == CollectKeys::yes) {}

  JSONSyntax run() {
    JSONSyntax result;
    result.error = scan();
    if (result.error) {
      // At an unexpected end `i_` equals the text's size, so that size becomes errorAt.
      result.errorAt = std::min(i_, s_.size());
      return result;
    }
    // Kind and keys are reported only for valid text.
    result.kind = kind_;
    result.topLevelKeys = std::move(keys_);
    return result;
  }

 private:
  std::optional<std::string> scan() {
    // The stack holds the open containers, '{' or '['; no recursion, so
    // deep nesting cannot exhaust the call stack.
    enum class State { value, key, afterValue } state = State::value;
    for (;;) {
      skipSpace();
      switch (state) {
        case State::value: {
          if (atEnd()) return endOfInput();
          const char c = s_[i_];
          // Only the first byte of the top-level value sets the kind; a byte that falls to
          // `number` and is not a number fails in `scalar`, so a wrong kind is never reported.
          if (stack_.empty()) kind_ = kindOf(c);
          if (c == '{' || c == '[') {
            stack_.push_back(c);
            ++i_;
            skipSpace();
            const char close = c == '{' ? '}' : ']';
            // An empty container closes at once; without this "{}" would fail looking for a key
            // and "[]" looking for a value.
            if (!atEnd() && s_[i_] == close) {
              ++i_;
              stack_.pop_back();
              state = State::afterValue;
            } else {
              state = c == '{' ? State::key : State::value;
            }
            continue;
          }
          if (auto err = scalar(c)) return err;
          state = State::afterValue;
          continue;
        }
        case State::key: {
          if (atEnd()) return endOfInput();
          if (s_[i_] != '"') return invalid("looking for beginning of object key string");
          const std::size_t start = i_ + 1;
          if (auto err = string()) return err;
          // Only keys of the outermost object are kept. `start` to `i_ - 1` leaves out both
          // quotes, and a repeated key appears twice.
          if (collect_ && stack_.size() == 1) keys_.push_back(decodeString(s_.substr(start, i_ - 1 - start)));
          skipSpace();
          if (atEnd()) return endOfInput();
          if (s_[i_] != ':') return invalid("after object key");
          ++i_;
          state = State::value;
          continue;
        }
        case State::afterValue: {
          // An empty stack here means the top-level value is complete, so only the white space
          // already skipped may follow it.
          if (stack_.empty()) {
            if (!atEnd()) return invalid("after top-level value");
            return std::nullopt;
          }
          if (atEnd()) return endOfInput();
          const char c = s_[i_];
          const bool inObject = stack_.back() == '{';
          if (c == ',') {
            ++i_;
            // A trailing comma is caught by the next state: "[1,]" fails looking for the beginning
            // of a value at ']'.
            state = inObject ? State::key : State::value;
          } else if (c == (inObject ? '}' : ']')) {
            ++i_;
            stack_.pop_back();
          } else {
            return invalid(inObject ? "after object key:value pair" : "after array element");
          }
          continue;
        }
      }
    }
  }

  static JSONKind kindOf(char c) {
    switch (c) {
      case '{': return JSONKind::object;
      case '[': return JSONKind::array;
      case '"': return JSONKind::string;
      case 't':
      case 'f': return JSONKind::boolean;
      case 'n': return JSONKind::null;
      default: return JSONKind::number;
    }
  }

  std::optional<std::string> scalar(char c) {
    if (c == '"') return string();
    if (c == '-' || isDigit(c)) return number();
    if (c == 't') return literal("true");
    if (c == 'f') return literal("false");
    if (c == 'n') return literal("null");
    return invalid("looking for beginning of value");
  }

  std::optional<std::string> string() {
    ++i_;  // the opening quote
    for (;;) {
      if (atEnd()) return endOfInput();
      const auto c = static_cast<unsigned char>(s_[i_]);
      if (c == '"') {
        ++i_;
        return std::nullopt;
      }
      if (c == '\\') {
        ++i_;
        if (atEnd()) return endOfInput();
        const char e = s_[i_];
        if (e == 'u') {
          ++i_;
          // The loop leaves `i_` just past the fourth hex digit, which is why the code continues
          // without a further step.
          for (int k = 0; k < 4; ++k, ++i_) {
            if (atEnd()) return endOfInput();
            if (support::hexDigitValue(s_[i_]) < 0) return invalid("in \\u hexadecimal character escape");
          }
          continue;
        }
        if (e != '"' && e != '\\' && e != '/' && e != 'b' && e != 'f' && e != 'n' && e != 'r' && e != 't') {
          return invalid("in string escape code");
        }
        ++i_;
        continue;
      }
      // Raw control bytes must be escaped inside a string; a literal tab, for example, is a fault.
      if (c < 0x20) return invalid("in string literal");
      if (c < 0x80) {
        ++i_;
        continue;
      }
      // A non-ASCII byte must begin a valid UTF-8 sequence, and the whole sequence is skipped at
      // once.
      const auto r = support::decodeRune(s_.substr(i_));
      if (!r.valid) return at(fmt::format("invalid UTF-8 byte '\\x{:02x}' in string literal", c));
      i_ += r.width;
    }
  }

  std::optional<std::string> number() {
    if (s_[i_] == '-') {
      ++i_;
      if (atEnd()) return endOfInput();
      if (!isDigit(s_[i_])) return invalid("in numeric literal");
    }
    // A leading zero stands alone: "01" scans "0", and then '1' fails as invalid after the
    // top-level value.
    if (s_[i_] == '0') {
      ++i_;
    } else {
      while (!atEnd() && isDigit(s_[i_])) ++i_;
    }
    if (!atEnd() && s_[i_] == '.') {
      ++i_;
      if (atEnd()) return endOfInput();
      if (!isDigit(s_[i_])) return invalid("after decimal point in numeric literal");
      while (!atEnd() && isDigit(s_[i_])) ++i_;
    }
    if (!atEnd() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      ++i_;
      // The exponent's sign is optional, but at least one digit must follow it.
      if (!atEnd() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
      if (atEnd()) return endOfInput();
      if (!isDigit(s_[i_])) return invalid("in exponent of numeric literal");
      while (!atEnd() && isDigit(s_[i_])) ++i_;
    }
    return std::nullopt;
  }

  std::optional<std::string> literal(std::string_view word) {
    // "nul" ends as unexpected end of input; "nulx" gives invalid character 'x' in literal null
    // (expecting 'l').
    for (std::size_t k = 0; k < word.size(); ++k, ++i_) {
      if (atEnd()) return endOfInput();
      if (s_[i_] != word[k]) return invalid(fmt::format("in literal {} (expecting '{}')", word, word[k]));
    }
    return std::nullopt;
  }

  void skipSpace() {
    while (i_ < s_.size() && isSpace(s_[i_])) ++i_;
  }
  bool atEnd() const { return i_ >= s_.size(); }

  static std::optional<std::string> endOfInput() { return "unexpected end of JSON input"; }

  std::optional<std::string> invalid(std::string_view context) const {
    return at(fmt::format("invalid character {} {}", quoteChar(s_.substr(i_)), context));
  }

  // The message with the 1-based line and column (in bytes) of the fault.
  std::optional<std::string> at(std::string_view message) const {
    // Line and column are counted by rescanning from the start, once per failed scan. Columns here
    // are bytes, unlike the character columns of the checker's positions.
    std::size_t line = 1, lineStart = 0;
    for (std::size_t k = 0; k < i_; ++k) {
      if (s_[k] == '\n') ++line, lineStart = k + 1;
    }
    return fmt::format("{} at line {}, column {}", message, line, i_ - lineStart + 1);
  }

  std::string_view s_;
  bool collect_;
  std::size_t i_ = 0;
  // Holds '{' or '[' for each open container; its size is the nesting depth.
  std::string stack_;
  JSONKind kind_ = JSONKind::null;
  std::vector<std::string> keys_;
};

}  // namespace

// A fresh Scanner per call: all its state starts over for each text.
JSONSyntax scanJSON(std::string_view text, CollectKeys collect) { return Scanner(text, collect).run(); }

}  // namespace quorva::checker
