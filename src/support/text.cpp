/*
 * Text helpers for counting and cutting characters, trimming Unicode white space, percent-decoding
 * and ASCII case changes. Character boundaries come from decodeRune, except in firstCharacters,
 * which treats every byte that is not a continuation byte as the start of a character.
 */
#include "support/text.h"

#include "support/utf8.h"

namespace quorva::support {

namespace {

// Width of the white-space character that ends `text`, or 0.
std::size_t trailingSpace(std::string_view text) {
  // Step back over continuation bytes to the start of the last character.
  for (std::size_t width = 1; width <= 4 && width <= text.size(); ++width) {
    const std::string_view tail = text.substr(text.size() - width);
    const auto first = static_cast<unsigned char>(tail.front());
    // A continuation byte cannot start a character, so the window widens; at width 4 it is decoded
    // anyway, and decodeRune rejects it.
    if ((first & 0xC0) == 0x80 && width < 4) continue;
    const DecodedRune d = decodeRune(tail);
    // The decoded character must span exactly the tail: for "a" followed by U+3000 (three bytes),
    // widths 1 and 2 start on continuation bytes, and width 3 decodes and returns 3.
    return d.valid && d.width == width && isUnicodeSpace(d.rune) ? width : 0;
  }
  return 0;
}

}  // namespace

std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = asciiLower(c);
  return out;
}

std::string percentDecoded(std::string_view text, PlusAsSpace plus) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+' && plus == PlusAsSpace::yes) {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && hexDigitValue(text[i + 1]) >= 0 &&
               hexDigitValue(text[i + 2]) >= 0) {
      // E.g. "%2F" gives byte 2*16+15 = 47, '/'; i then skips the two digits.
      out += static_cast<char>(hexDigitValue(text[i + 1]) * 16 + hexDigitValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string lowerFirst(std::string text) {
  const auto isUpper = [](char c) { return c >= 'A' && c <= 'Z'; };
  const auto isLower = [](char c) { return c >= 'a' && c <= 'z'; };
  // Requiring a lower-case second letter leaves an acronym like "URL" alone while "Not" becomes
  // "not".
  if (text.size() >= 2 && isUpper(text[0]) && isLower(text[1])) text[0] = asciiLower(text[0]);
  return text;
}

bool isUnicodeSpace(char32_t rune) {
  switch (rune) {
    case ' ': case '\t': case '\n': case '\v': case '\f': case '\r':
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return rune >= 0x2000 && rune <= 0x200A;
  }
}

std::size_t characterCount(std::string_view text) {
  std::size_t count = 0;
  while (!text.empty()) {
    text.remove_prefix(decodeRune(text).width);
    ++count;
  }
  return count;
}

std::string firstCharacters(std::string_view text, std::size_t n) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    // At the start of character n+1, i is its byte offset, so the text before it holds exactly n
    // characters.
    if (count++ == n) return std::string(text.substr(0, i));
  }
  return std::string(text);
}

std::string_view trimSpace(std::string_view text) {
  while (!text.empty()) {
    const DecodedRune d = decodeRune(text);
    if (!d.valid || !isUnicodeSpace(d.rune)) break;
    text.remove_prefix(d.width);
  }
  while (const std::size_t width = trailingSpace(text)) text.remove_suffix(width);
  return text;
}

}  // namespace quorva::support
