/*
 * Checks text helpers and the UTF-8 primitives under them. trimSpace strips only well-formed
 * Unicode white space from both ends. asciiLower, equalsIgnoreCase and lowerFirst touch only ASCII
 * letters, and firstCharacters cuts by characters, not bytes. isValidUTF8 must reject the same
 * malformed forms that decodeRune rejects, and appendUTF8 followed by decodeRune must give back
 * each code point at the encoding length boundaries.
 */
#include "support/text.h"

#include <gtest/gtest.h>

#include "support/utf8.h"

namespace quorva::support {
namespace {

TEST(TrimSpace, TrimsWellFormedUnicodeSpaceOnly) {
  struct Case {
    const char* name;
    std::string input;
    std::string want;
  };
  // "space after a stray lead byte trimmed": \xF0 is not followed by continuation bytes, so it
  // decodes alone as invalid. The next three bytes E2 80 80 then decode as U+2000, a space, and
  // are trimmed, leaving "x\xF0". Overlong or truncated forms of a space decode as invalid and are
  // kept.
  const Case cases[] = {
      {"empty", "", ""},
      {"nothing to trim", "a b", "a b"},
      {"ASCII white space", " \t\n\v\f\ra b\r\n ", "a b"},
      {"NBSP, ideographic and em space", "\u00A0\u3000a b\u2003", "a b"},
      {"NEL, U+1680, line and paragraph separators", "\u0085\u1680x\u2028\u2029", "x"},
      {"only space", "\u2000 \u200A\u202F\u205F", ""},
      {"zero-width space is not white space", "\u200Bx\u200B", "\u200Bx\u200B"},
      // Overlong forms of U+00A0 and U+0085 decode to nothing: they stay.
      {"overlong NBSP and NEL kept", "\xE0\x82\xA0x\xE0\x82\x85", "\xE0\x82\xA0x\xE0\x82\x85"},
      {"two-byte overlong space kept", "\xC0\xA0x\xC0\xA0", "\xC0\xA0x\xC0\xA0"},
      {"truncated space kept", "x\xE3\x80", "x\xE3\x80"},
      {"space after a stray lead byte trimmed", "x\xF0\xE2\x80\x80", "x\xF0"},
      {"stray continuation byte kept", "\x80 x \x80", "\x80 x \x80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(trimSpace(c.input), c.want);
  }
}

TEST(AsciiLower, ChangesOnlyAsciiLetters) {
  EXPECT_EQ(asciiLower("HTTPS://Example.COM:443/Ä"), "https://example.com:443/Ä");
  // Ä (C3 84) and 0xFF stay, as do '@', '[', '`' and '{', which sit just outside A–Z and a–z.
  EXPECT_EQ(asciiLower("\xC3\x84\xFF@[`{"), "\xC3\x84\xFF@[`{");
}

TEST(EqualsIgnoreCase, FoldsOnlyAsciiLetters) {
  struct Case {
    const char* name;
    std::string_view a, b;
    bool want;
  };
  // Each pair is compared in both orders below, so a comparison that folds only one side fails.
  const Case cases[] = {
      {"both empty", "", "", true},
      {"header name", "Content-LENGTH", "content-length", true},
      {"closing tag", "</BoDy>", "</body>", true},
      {"different length", "body", "bodyx", false},
      {"different letter", "body", "bodz", false},
      // '@' and '`', '[' and '{' differ only in the bit that separates ASCII cases.
      {"not letters: @ and `", "@", "`", false},
      {"not letters: [ and {", "[", "{", false},
      {"non-ASCII compared exactly", "\xC3\x84", "\xC3\xA4", false},
      {"Kelvin sign is not k", "\u212A", "k", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(equalsIgnoreCase(c.a, c.b), c.want);
    EXPECT_EQ(equalsIgnoreCase(c.b, c.a), c.want);
  }
}

// Per these cases, the first letter is lowered only when it is an ASCII capital followed by
// lower-case text. An all-capitals word, a lone capital and a non-ASCII capital are kept.
TEST(LowerFirst, LowersOnlyACapitalisedWord) {
  EXPECT_EQ(lowerFirst("Not a zip archive"), "not a zip archive");
  EXPECT_EQ(lowerFirst("URL using bad format"), "URL using bad format");
  EXPECT_EQ(lowerFirst("A"), "A");
  EXPECT_EQ(lowerFirst(""), "");
  EXPECT_EQ(lowerFirst("\xC3\x84rger"), "\xC3\x84rger");
}

// Short identifiers are shown whole, and a multi-byte character is never cut in two.
TEST(FirstCharacters, CountsCharactersNotBytes) {
  EXPECT_EQ(firstCharacters("abcdefghij", 8), "abcdefgh");
  EXPECT_EQ(firstCharacters("abc", 8), "abc");
  EXPECT_EQ(firstCharacters("", 8), "");
  // 'é' is two bytes, so eight characters are 16 bytes; cutting at 8 bytes would give only four.
  EXPECT_EQ(firstCharacters("ééééééééé", 8), "éééééééé");
  // '€' is three bytes, so three characters here are five bytes.
  EXPECT_EQ(firstCharacters("ab€cdefghi", 3), "ab€");
}

TEST(Utf8, ValidityAgreesWithDecoding) {
  struct Case {
    const char* name;
    std::string input;
    bool valid;
  };
  const Case cases[] = {
      {"empty", "", true},
      {"ASCII and every length", "a\u00E9\u20AC\U0001F600", true},
      {"overlong two bytes", "\xC1\xBF", false},
      {"overlong three bytes", "\xE0\x82\xA0", false},
      {"overlong four bytes", "\xF0\x8F\xBF\xBF", false},
      {"surrogate", "\xED\xA0\x80", false},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false},
      {"truncated at the end", "ok\xE2\x82", false},
      {"lone continuation", "\x80", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isValidUTF8(c.input), c.valid);
  }
}

TEST(Utf8, EncodingRoundTripsAtEveryLengthBoundary) {
  // The values sit on both sides of the 1-, 2-, 3- and 4-byte encoding limits. 0xD7FF and 0xE000
  // surround the surrogate range, and 0x10FFFF is the last valid code point.
  for (char32_t rune : {0x0u, 0x7Fu, 0x80u, 0x7FFu, 0x800u, 0xD7FFu, 0xE000u, 0xFFFFu, 0x10000u, 0x10FFFFu}) {
    SCOPED_TRACE(static_cast<unsigned>(rune));
    std::string encoded;
    appendUTF8(encoded, rune);
    const DecodedRune d = decodeRune(encoded);
    EXPECT_TRUE(d.valid);
    EXPECT_EQ(d.rune, rune);
    // width is the number of bytes decodeRune consumed, which must equal the bytes appendUTF8
    // wrote.
    EXPECT_EQ(d.width, encoded.size());
  }
}

}  // namespace
}  // namespace quorva::support
