#include "support/quote.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "support/utf8.h"

namespace quorva::support {

namespace {

struct PrintableRange {
  char32_t lo, hi;
};

constexpr PrintableRange kPrintable[] = {
#include "support/printable_ranges.inc"
};

}  // namespace

// A binary search over sorted ranges: upper_bound finds the first range starting above r, so only
// the range before it can hold r, and r is printable only if it does not pass that range's end.
bool isPrintable(char32_t r) {
  auto it = std::upper_bound(std::begin(kPrintable), std::end(kPrintable), r,
                             [](char32_t value, const PrintableRange& range) { return value < range.lo; });
  if (it == std::begin(kPrintable)) return false;
  return r <= std::prev(it)->hi;
}

namespace {

constexpr char kHex[] = "0123456789abcdef";

void appendHex(std::string& out, std::uint32_t value, int digits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xF];
}

void appendEscaped(std::string& out, char32_t r) {
  switch (r) {
    case '\a': out += "\\a"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\v': out += "\\v"; return;
    default: break;
  }
  // C0 controls and DEL take two hex digits, e.g. 0x1B becomes \x1b; below U+10000 four digits
  // suffice, above it eight.
  if (r < ' ' || r == 0x7F) {
    out += "\\x";
    appendHex(out, r, 2);
  } else if (r < 0x10000) {
    out += "\\u";
    appendHex(out, r, 4);
  } else {
    out += "\\U";
    appendHex(out, r, 8);
  }
}

}  // namespace

std::string quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  while (!text.empty()) {
    const DecodedRune d = decodeRune(text);
    // An invalid sequence has width 1, so only its first byte is escaped, and decoding goes on at
    // the next byte.
    if (!d.valid) {
      out += "\\x";
      appendHex(out, static_cast<unsigned char>(text[0]), 2);
    } else if (d.rune == '"' || d.rune == '\\') {
      out += '\\';
      out += static_cast<char>(d.rune);
    } else if (isPrintable(d.rune)) {
      out.append(text.substr(0, d.width));
    } else {
      appendEscaped(out, d.rune);
    }
    text.remove_prefix(d.width);
  }
  out += '"';
  return out;
}

namespace {

bool rearrangesTheTerminal(char32_t r) {
  return r < 0x20 || (r >= 0x7F && r <= 0x9F) || r == 0x061C || r == 0x200E || r == 0x200F ||
         (r >= 0x202A && r <= 0x202E) || (r >= 0x2066 && r <= 0x2069);
}

}  // namespace

std::string terminalText(std::string_view text, LineBreaks lineBreaks) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const DecodedRune d = decodeRune(text);
    const auto byte = static_cast<unsigned char>(text[0]);
    if (!d.valid) {
      // A terminal reading 8-bit controls takes 0x9B alone for an escape sequence.
      if (byte >= 0x80 && byte <= 0x9F) {
        out += "\\x";
        appendHex(out, byte, 2);
      } else {
        out += text[0];
      }
    } else if (d.rune == '\n' && lineBreaks == LineBreaks::keep) {
      out += '\n';
    } else if (rearrangesTheTerminal(d.rune)) {
      appendEscaped(out, d.rune);
    } else {
      out.append(text.substr(0, d.width));
    }
    text.remove_prefix(d.width);
  }
  return out;
}

std::string shellWord(std::string_view text) {
  auto plain = [](unsigned char c) {
    return c >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("_-./,:@%+=").find(static_cast<char>(c)) != std::string_view::npos;
  };
  // An empty text skips this branch and comes out as '', so the word still exists for the shell.
  if (!text.empty() && std::all_of(text.begin(), text.end(), plain)) return std::string(text);
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

}  // namespace quorva::support
