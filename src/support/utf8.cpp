/*
 * Decodes and encodes UTF-8 by hand: decodeRune reads one character and returns its code point,
 * byte width and validity; isValidUTF8 and appendUTF8 build on the same length rules.
 */
#include "support/utf8.h"

namespace quorva::support {

namespace {

// Any malformed input consumes exactly one byte, so callers that skip by width always move
// forward.
constexpr DecodedRune kInvalid{0xFFFD, 1, false};

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

DecodedRune decodeRune(std::string_view text) {
  // text must not be empty, since text[0] is read without a check.
  const auto b0 = static_cast<unsigned char>(text[0]);
  if (b0 < 0x80) return {b0, 1, true};

  std::size_t need;
  char32_t rune;
  // The lowest value each length may encode, so overlong forms are refused.
  char32_t minimum;
  if ((b0 & 0xE0) == 0xC0) {
    need = 2, rune = b0 & 0x1F, minimum = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    need = 3, rune = b0 & 0x0F, minimum = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    need = 4, rune = b0 & 0x07, minimum = 0x10000;
  } else {
    return kInvalid;
  }
  if (text.size() < need) return kInvalid;
  for (std::size_t i = 1; i < need; ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (!isContinuation(b)) return kInvalid;
    rune = (rune << 6) | (b & 0x3F);
  }
  // Rejects overlong forms, values past U+10FFFF and surrogates, e.g. C0 80 decodes to 0, below
  // the minimum 0x80.
  if (rune < minimum || rune > 0x10FFFF || (rune >= 0xD800 && rune <= 0xDFFF)) return kInvalid;
  return {rune, need, true};
}

bool isValidUTF8(std::string_view text) {
  while (!text.empty()) {
    const DecodedRune d = decodeRune(text);
    if (!d.valid) return false;
    text.remove_prefix(d.width);
  }
  return true;
}

void appendUTF8(std::string& out, char32_t rune) {
  if (rune < 0x80) {
    out += static_cast<char>(rune);
  } else if (rune < 0x800) {
    out += static_cast<char>(0xC0 | (rune >> 6));
    out += static_cast<char>(0x80 | (rune & 0x3F));
  } else if (rune < 0x10000) {
    out += static_cast<char>(0xE0 | (rune >> 12));
    out += static_cast<char>(0x80 | ((rune >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (rune & 0x3F));
  } else {
    // Above U+FFFF four bytes, e.g. U+1F600 gives F0 9F 98 80.
    out += static_cast<char>(0xF0 | (rune >> 18));
    out += static_cast<char>(0x80 | ((rune >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((rune >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (rune & 0x3F));
  }
}

}  // namespace quorva::support
