/*
 * Checks the indented and compact JSON printers on ordered_json documents. Keys must come out in
 * insertion order, and HTML-special characters, U+2028 and U+2029 must be escaped. Invalid UTF-8
 * must be replaced rather than throwing, while valid Unicode and the usual control escapes are
 * kept. Parsing the output back shows that escaping leaves the document's meaning unchanged.
 */
#include "support/json_output.h"

#include <gtest/gtest.h>

namespace quorva::support {
namespace {

using nlohmann::ordered_json;

// ordered_json keeps insertion order, so "zeta" must print before "alpha". Empty containers stay
// on one line as {} and [] even when indented.
TEST(JSONOutput, IndentsByTwoSpacesInRecordOrderWithoutFinalNewline) {
  ordered_json doc;
  doc["zeta"] = 1;
  doc["alpha"] = ordered_json::array({1, "two"});
  doc["empty"] = ordered_json::object();
  doc["none"] = ordered_json::array();
  EXPECT_EQ(toIndentedJSON(doc),
            "{\n"
            "  \"zeta\": 1,\n"
            "  \"alpha\": [\n"
            "    1,\n"
            "    \"two\"\n"
            "  ],\n"
            "  \"empty\": {},\n"
            "  \"none\": []\n"
            "}");
  EXPECT_EQ(toCompactJSON(doc), R"({"zeta":1,"alpha":[1,"two"],"empty":{},"none":[]})");
}

TEST(JSONOutput, EscapesHTMLSpecialCharactersInKeysAndValues) {
  ordered_json doc;
  doc["<key>"] = "<script>a && b</script>";
  const std::string want = R"({"\u003ckey\u003e":"\u003cscript\u003ea \u0026\u0026 b\u003c/script\u003e"})";
  EXPECT_EQ(toCompactJSON(doc), want);
  EXPECT_EQ(toIndentedJSON(doc), "{\n  \"\\u003ckey\\u003e\": \"\\u003cscript\\u003ea \\u0026\\u0026 b\\u003c/script\\u003e\"\n}");
  // The escaped text still means the same document.
  EXPECT_EQ(ordered_json::parse(toCompactJSON(doc)), doc);
}

TEST(JSONOutput, EscapesLineAndParagraphSeparators) {
  // U+2028 and U+2029 are valid in JSON strings but are escaped here anyway.
  ordered_json doc = "a\u2028b\u2029c";
  EXPECT_EQ(toCompactJSON(doc), R"("a\u2028b\u2029c")");
  EXPECT_EQ(ordered_json::parse(toCompactJSON(doc)), doc);
}

TEST(JSONOutput, ReplacesInvalidUTF8InsteadOfThrowing) {
  ordered_json doc;
  // \xFF is never valid UTF-8, and \xC3 is a lead byte followed by a space instead of a
  // continuation byte. Each must turn into U+FFFD, encoded as EF BF BD.
  doc["name\xFF"] = "bad \xC3 byte";
  std::string text;
  ASSERT_NO_THROW(text = toIndentedJSON(doc));
  ordered_json back;
  ASSERT_NO_THROW(back = ordered_json::parse(text));
  EXPECT_EQ(back.begin().key(), "name\xEF\xBF\xBD");
  EXPECT_EQ(back.begin().value(), "bad \xEF\xBF\xBD byte");
}

TEST(JSONOutput, KeepsValidUnicodeAndControlEscapes) {
  ordered_json doc = "✓ café\n\t\x01";
  EXPECT_EQ(toCompactJSON(doc), "\"✓ café\\n\\t\\u0001\"");
}

}  // namespace
}  // namespace quorva::support
