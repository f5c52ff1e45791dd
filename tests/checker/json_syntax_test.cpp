/*
 * Checks scanJSON, which accepts a text only if it holds exactly one JSON value. It returns a
 * JSONSyntax that carries either an error message or the value's kind. With CollectKeys::yes it
 * also returns the decoded keys of a top-level object. The tests cover accepted values of every
 * kind, rejected near misses, the wording and position of errors, very deep nesting, and key
 * collection.
 */
#include "checker/json_syntax.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorva::checker {
namespace {

TEST(ScanJSON, AcceptsExactlyOneValueOfAnyKind) {
  struct Case {
    std::string text;
    JSONKind kind;
  };
  const Case cases[] = {
      {"{}", JSONKind::object},
      {R"( {"a": [1, -2.5e+3, true, false, null, "x\"\\\/\b\f\n\r\t\u00e9\uD83D\uDE00"], "b": {}} )",
       JSONKind::object},
      {"[1, 2]", JSONKind::array},
      {"\"text\"", JSONKind::string},
      {"\"caf\xc3\xa9 \xf0\x9f\x98\x80\"", JSONKind::string},
      {"0", JSONKind::number},
      {"-0.0E-0", JSONKind::number},
      {"1e400", JSONKind::number},  // grammar only: magnitude is not a syntax question
      {"123456789012345678901234567890", JSONKind::number},
      {"true", JSONKind::boolean},
      {"\t\r\n null \n", JSONKind::null},
      {"[[[[[]]]]]", JSONKind::array},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const JSONSyntax got = scanJSON(c.text);
    // The streamed message is only evaluated when the expectation fails, which is when error holds
    // a value, so the dereference never sees an empty optional.
    EXPECT_FALSE(got.error.has_value()) << *got.error;
    EXPECT_EQ(got.kind, c.kind);
  }
}

TEST(ScanJSON, RejectsEverythingElse) {
  // The last case is built with an explicit length so that the trailing NUL byte stays in the text
  // instead of ending the literal.
  const std::string cases[] = {
      "",
      "   \n",
      "{",
      "[1, 2",
      "[1, 2,]",
      R"({"a": 1,})",
      R"({"a" 1})",
      R"({a: 1})",
      "{'a': 1}",
      "[1] [2]",
      "1 2",
      "01",
      "-",
      "1.",
      ".5",
      "1e",
      "+1",
      "0x10",
      "NaN",
      "tru",
      "nul",
      "True",
      "\"unterminated",
      "\"tab\tinside\"",
      "\"bad escape \\x\"",
      "\"short \\u12\"",
      "\"\xff\"",
      "\"\xc3\"",
      "\"\xed\xa0\x80\"",  // an encoded surrogate is not UTF-8
      "\xef\xbb\xbf{}",    // a byte order mark is not white space
      "// comment\n{}",
      "{}\x0b",            // vertical tab is not JSON white space
      std::string("[1]\0", 4),
  };
  for (const auto& text : cases) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(scanJSON(text).error.has_value());
  }
}

TEST(ScanJSON, DescribesTheFault) {
  EXPECT_EQ(scanJSON("").error, "unexpected end of JSON input");
  EXPECT_EQ(scanJSON("{\"a\": [1,\n  2,]}").error,
            "invalid character ']' looking for beginning of value at line 2, column 5");
  EXPECT_EQ(scanJSON("{\"a\" 1}").error, "invalid character '1' after object key at line 1, column 6");
  EXPECT_EQ(scanJSON("[1] x").error, "invalid character 'x' after top-level value at line 1, column 5");
  EXPECT_EQ(scanJSON("\xef\xbb\xbf{}").error,
            "invalid character '\\ufeff' looking for beginning of value at line 1, column 1");
  EXPECT_EQ(scanJSON("\"a\xff\"").error, "invalid UTF-8 byte '\\xff' in string literal at line 1, column 3");
}

// A recursive descent with one call per level could exhaust the call stack at a million levels.
// The unclosed case checks that running out of input at depth is reported like any other
// truncation.
TEST(ScanJSON, DeepNestingNeedsNoCallStack) {
  const std::size_t depth = 1'000'000;
  const std::string nested = std::string(depth, '[') + std::string(depth, ']');
  EXPECT_FALSE(scanJSON(nested).error.has_value());
  EXPECT_EQ(scanJSON(std::string(depth, '[')).error, "unexpected end of JSON input");
}

// Keys are decoded, kept in document order with duplicates, and taken only from the outermost
// object, so the "version" nested in name's value is absent.
TEST(ScanJSON, CollectsDecodedTopLevelKeys) {
  const JSONSyntax got =
      scanJSON(R"({"n\u0061me": {"version": 1}, "version": null, "a\"b": [], "\ud83d\ude00": 0, "name": 2})",
               CollectKeys::yes);
  ASSERT_FALSE(got.error.has_value());
  EXPECT_EQ(got.topLevelKeys, (std::vector<std::string>{"name", "version", "a\"b", "\xf0\x9f\x98\x80", "name"}));
  EXPECT_TRUE(scanJSON(R"({"a": 1})").topLevelKeys.empty());  // not asked for
  // A top-level array yields no keys even when they are asked for.
  EXPECT_TRUE(scanJSON("[\"name\"]", CollectKeys::yes).topLevelKeys.empty());
}

}  // namespace
}  // namespace quorva::checker
