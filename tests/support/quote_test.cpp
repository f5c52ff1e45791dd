/*
 * Table tests for three quoting functions. terminalText escapes what could rewrite a terminal: C0
 * and C1 controls, DEL, bidi controls and stray high bytes. shellWord quotes a word only when a
 * shell would split or expand it. quote builds a double-quoted, Go-style literal that keeps
 * printable text and escapes everything else.
 */
#include "support/quote.h"

#include <gtest/gtest.h>

namespace quorva::support {
namespace {

TEST(TerminalText, EscapesWhatCouldRewriteTheTerminalAndKeepsTheRest) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"Café Noir ◀ \"q\" \\ 😀 e\u0301", "Café Noir ◀ \"q\" \\ 😀 e\u0301"},
      {"red\x1b[31mtext", "red\\x1b[31mtext"},
      {"line\n✓ All files pushed\r", "line\\n✓ All files pushed\\r"},
      {"tab\tbell\a del\x7f", "tab\\tbell\\a del\\x7f"},
      {"c1 \u009b31m", "c1 \\u009b31m"},
      {"bidi \u202eevil\u202c \u2066x\u2069 \u200f", "bidi \\u202eevil\\u202c \\u2066x\\u2069 \\u200f"},
      {"raw \x9b byte, kept \xff", "raw \\x9b byte, kept \xff"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(terminalText(c.in), c.want);
  }
  // With LineBreaks::keep only the newline survives; the carriage return and ESC are still
  // escaped.
  EXPECT_EQ(terminalText("two\nlines\r\x1b", LineBreaks::keep), "two\nlines\\r\\x1b");
}

// Paths and non-ASCII letters need no quotes. Spaces, $, ;, * and a leading ~ make the whole word
// single-quoted. An embedded ' becomes '\'', which closes the quote, adds an escaped quote and
// reopens it. An empty word becomes '' so it still counts as an argument.
TEST(ShellWord, QuotesOnlyWhatAShellWouldSplitOrExpand) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"/home/me/themes/shop-2", "/home/me/themes/shop-2"},
      {"café", "café"},
      {"my shop", "'my shop'"},
      {"it's", R"('it'\''s')"},
      {"$HOME;rm *", "'$HOME;rm *'"},
      {"~/x", "'~/x'"},
      {"", "''"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(shellWord(c.in), c.want);
  }
}

TEST(Quote, MatchesGoStyleQuoting) {
  struct Case {
    const char* name;
    std::string input;
    std::string want;
  };
  const Case cases[] = {
      {"empty", "", R"("")"},
      {"plain ASCII", "hello world", R"("hello world")"},
      {"quote and backslash", R"(a"b\c)", R"("a\"b\\c")"},
      {"single quote kept", "it's", R"("it's")"},
      {"named escapes", "\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {"NUL and other C0 controls as \\x", std::string("\0\x1b[0m", 5), R"("\x00\x1b[0m")"},
      {"DEL", "\x7f", R"("\x7f")"},
      {"accented letters kept", "café", R"("café")"},
      {"CJK kept", "日本語", R"("日本語")"},
      {"symbols kept", "✓ ✗ ⚠ ◀", R"("✓ ✗ ⚠ ◀")"},
      {"emoji kept", "😀", R"("😀")"},
      {"valid replacement character kept", "\xEF\xBF\xBD", "\"\xEF\xBF\xBD\""},
      {"C1 control", "\xC2\x85", R"("\u0085")"},
      {"no-break space", "a\xC2\xA0" "b", R"("a\u00a0b")"},
      {"zero-width space", "\xE2\x80\x8B", R"("\u200b")"},
      {"line separator", "\xE2\x80\xA8", R"("\u2028")"},
      {"byte order mark", "\xEF\xBB\xBF", R"("\ufeff")"},
      {"noncharacter", "\xEF\xBF\xBE", R"("\ufffe")"},
      {"private use", "\xEE\x80\x80", R"("\ue000")"},
      {"astral format character", "\xF3\xA0\x80\x81", R"("\U000e0001")"},
      {"astral private use", "\xF3\xB0\x80\x80", R"("\U000f0000")"},
      {"invalid byte", "a\xFF" "b", R"("a\xffb")"},
      {"truncated sequence", "\xE6\x97", R"("\xe6\x97")"},
      {"overlong slash", "\xC0\xAF", R"("\xc0\xaf")"},
      {"encoded surrogate", "\xED\xA0\x80", R"("\xed\xa0\x80")"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", R"("\xf4\x90\x80\x80")"},
      {"stray continuation then valid", "\x80\xC3\xA9", "\"\\x80\xC3\xA9\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(quote(c.input), c.want);
  }
}

}  // namespace
}  // namespace quorva::support
