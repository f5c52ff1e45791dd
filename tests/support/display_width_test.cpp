/*
 * Tests terminalColumns, the number of terminal columns a UTF-8 string takes. Wide and fullwidth
 * characters and emoji take two, combining marks and zero-width characters none, and other
 * characters one, box drawing and the soft hyphen included. Bytes that form no valid character
 * count one each, so the two stray bytes give 2.
 */
#include "support/display_width.h"

#include <gtest/gtest.h>

namespace quorva::support {
namespace {

TEST(TerminalColumns, WideCharactersTakeTwoAndMarksNone) {
  struct Case {
    const char* name;
    std::string_view text;
    std::size_t want;
  };
  const Case cases[] = {
      {"empty", "", 0},
      {"ASCII", "http://127.0.0.1:9292", 21},
      {"accented letters, one each", "caf\u00E9 \u00C5", 6},
      {"box drawing is narrow", "\u256D\u2500\u2502", 3},
      {"ideographs", "\u65E5\u672C", 4},
      {"Hangul syllable", "\uD55C", 2},
      {"fullwidth forms", "\uFF21\uFF01", 4},
      {"ideographic space", "\u3000", 2},
      {"emoji", "\U0001F600x", 3},
      {"combining acute accent", "e\u0301", 1},
      {"zero-width joiner and space", "a\u200D\u200Bb", 2},
      {"soft hyphen stays visible", "\u00AD", 1},
      {"invalid bytes, one each", "\xE6\x97", 2},
      {"last code point", "\U0010FFFF", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(terminalColumns(c.text), c.want);
  }
}

}  // namespace
}  // namespace quorva::support
