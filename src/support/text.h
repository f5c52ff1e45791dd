#pragma once
// Small text helpers shared by the parsers and the command line.

#include <string>
#include <string_view>

namespace quorva::support {

// `c` with A-Z turned into a-z; every other byte unchanged. Inline, with the
// comparisons below, for the hot paths (HTML rewriting, header names).
constexpr char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// `text` with A-Z turned into a-z; every other byte, UTF-8 included, unchanged.
std::string asciiLower(std::string_view text);

// Whether `a` and `b` are the same but for the case of ASCII letters (header
// names, URL schemes, file extensions); other bytes must match exactly.
constexpr bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (asciiLower(a[i]) != asciiLower(b[i])) return false;
  }
  return true;
}

// Whether "+" stands for a space, as in a form field's encoding.
enum class PlusAsSpace { no, yes };

// `text` with its "%XX" escapes decoded; a "%" without two hex digits after
// it stays as it is.
std::string percentDecoded(std::string_view text, PlusAsSpace plus = PlusAsSpace::no);

// Library messages start upper-case ("Not a zip archive", "Could not resolve
// host"); ours do not. An acronym ("URL using bad format") is left alone.
std::string lowerFirst(std::string text);

// The value of a hexadecimal digit (either case), or -1 for any other character.
constexpr int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// True for the Unicode white-space characters: ASCII space and \t \n \v \f \r,
// NEL, NBSP, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
bool isUnicodeSpace(char32_t rune);

// Number of characters (code points) in `text`; an invalid byte counts as one.
std::size_t characterCount(std::string_view text);

// The first `n` characters of `text` (code points, so a multi-byte character
// is never cut), or all of a shorter text.
std::string firstCharacters(std::string_view text, std::size_t n);

// `text` without leading and trailing Unicode white space. Only well-formed
// UTF-8 counts: an overlong encoding of a space is not one.
std::string_view trimSpace(std::string_view text);

}  // namespace quorva::support
