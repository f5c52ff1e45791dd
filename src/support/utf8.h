#pragma once
// UTF-8 decoding and encoding, shared by every module that reads or writes text
// by character: quoting, table widths, globs, the JSON checker, ZIP names.

#include <cstddef>
#include <string>
#include <string_view>

namespace quorva::support {

struct DecodedRune {
  char32_t rune;      // the code point, or U+FFFD when `valid` is false
  std::size_t width;  // bytes consumed: 1 for an invalid byte
  bool valid;
};

// Decodes the first character of a non-empty `text`. Overlong forms,
// surrogates, values above U+10FFFF and truncated sequences are invalid, and
// then only the first byte is consumed, so every byte is accounted for.
DecodedRune decodeRune(std::string_view text);

// True when all of `text` decodes without an invalid byte.
bool isValidUTF8(std::string_view text);

// Appends the encoding of `rune`, which must be a Unicode scalar value.
void appendUTF8(std::string& out, char32_t rune);

}  // namespace quorva::support
