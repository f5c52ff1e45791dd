#pragma once
// Small text helpers shared by the parsers and the command line.

#include <string>
#include <string_view>

namespace quorva::support {

// `text` with A-Z turned into a-z; every other byte, UTF-8 included, unchanged.
std::string asciiLower(std::string_view text);

// True for the Unicode white-space characters: ASCII space and \t \n \v \f \r,
// NEL, NBSP, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
bool isUnicodeSpace(char32_t rune);

// The first `n` characters of `text` (code points, so a multi-byte character
// is never cut), or all of a shorter text.
std::string firstCharacters(std::string_view text, std::size_t n);

// `text` without leading and trailing Unicode white space. Only well-formed
// UTF-8 counts: an overlong encoding of a space is not one.
std::string_view trimSpace(std::string_view text);

}  // namespace quorva::support
