/*
 * Checks that nesting depth in raw JSON text is limited before a document is parsed.
 * checkJSONDepth is run with a limit of 4 over a table of cases, and any failure must carry the
 * message naming that limit. parseJSON must refuse text nested deeper than kMaxJSONDepth, with
 * arrays or objects. It must accept text exactly at that depth and keep the parser's own wording
 * for malformed text.
 */
#include "support/json_input.h"

#include <gtest/gtest.h>

#include <string>

namespace quorva::support {
namespace {

// Gives `depth` openers followed by as many closers, so nested(3) is "[[[]]]" and its depth is 3.
std::string nested(std::size_t depth, char open = '[', char close = ']') {
  return std::string(depth, open) + std::string(depth, close);
}

TEST(CheckJSONDepth, CountsOnlyTheBracketsOutsideStrings) {
  struct Case {
    const char* name;
    std::string text;
    bool ok;
  };
  // Builds a string of ten '[', an escaped quote and ten '{'. If the escaped quote ended the
  // string, the '{' run would be counted as brackets and the depth of 4 would be exceeded.
  const std::string quotedBrackets = "\"" + std::string(10, '[') + "\\\"" + std::string(10, '{') + "\"";
  const std::vector<Case> cases = {
      {"at the limit", nested(4), true},
      {"one deeper", nested(5), false},
      {"objects count too", R"({"a":{"b":{"c":{"d":{}}}}})", false},
      {"siblings do not add up", "[[[[1]]],[[[2]]],[[[3]]]]", true},
      {"brackets in strings, an escaped quote among them", "[[" + quotedBrackets + "]]", true},
      {"an escaped backslash ends its string", R"(["\\",[[[[]]]]])", false},
      {"not JSON is the parser's business", "]]]]][[[[", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto checked = checkJSONDepth(c.text, 4);
    EXPECT_EQ(checked.has_value(), c.ok);
    // The message is read only when failure was both expected and returned, so a wrong success is
    // reported by the check above alone.
    if (!c.ok && !checked) {
      EXPECT_EQ(checked.error().message, "JSON nested deeper than 4 levels");
    }
  }
}

// A 200-kilobyte text nested 100,000 deep used to overflow the stack once converted or printed.
TEST(ParseJSON, RefusesDeepDocumentsAndKeepsTheParsersWordsForBadOnes) {
  auto deep = parseJSON(nested(100'000));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().message, "JSON nested deeper than 512 levels");
  EXPECT_FALSE(parseJSON(nested(100'000, '{', '}')));

  // At exactly the limit the text must parse.
  auto deepest = parseJSON(nested(kMaxJSONDepth));
  ASSERT_TRUE(deepest) << deepest.error().message;
  // Compact output of arrays nested in empty arrays has one '[' and one ']' per level, so its
  // length is twice the depth.
  EXPECT_EQ(deepest->dump().size(), 2 * kMaxJSONDepth);

  auto bad = parseJSON("{\"a\":");
  ASSERT_FALSE(bad);
  // rfind(prefix, 0) == 0 means the message starts with the prefix. Column 6 is one past the five
  // characters of {"a":, where the value was expected.
  EXPECT_EQ(bad.error().message.rfind("parse error at line 1, column 6: ", 0), 0u) << bad.error().message;
}

}  // namespace
}  // namespace quorva::support
