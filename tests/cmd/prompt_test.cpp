// Prompts and the defaults derived from a folder name.

#include "cmd/prompt.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

namespace quorva::cmd {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Each case uses a fresh reader and checks both the answer and the exact prompt text. The default
// shows in brackets only when it is non-empty. Blanks and a CRLF ending are stripped, and a blank
// line or end of input gives back the default.
TEST(PromptLine, ShowsTheDefaultAndTrimsTheAnswer) {
  struct Case {
    std::string input, def, wantPrompt, want;
  };
  const Case cases[] = {
      {"  public \n", "private", "Distribution (private|public) [private]: ", "public"},
      {"   \n", "private", "Distribution (private|public) [private]: ", "private"},
      {"\n", "", "Distribution (private|public): ", ""},
      {"", "private", "Distribution (private|public) [private]: ", "private"},  // end of input
      {"public\r\n", "private", "Distribution (private|public) [private]: ", "public"},
      {"no line feed", "", "Distribution (private|public): ", "no line feed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    std::istringstream in(c.input);
    std::ostringstream out;
    LineReader reader(in);
    EXPECT_EQ(promptLine(out, reader, "Distribution (private|public)", c.def), c.want);
    EXPECT_EQ(out.str(), c.wantPrompt);
  }
}

TEST(LineReader, ConsumesLinesInOrderWhateverTheirLength) {
  // The line is more than three buffer lengths long, so one line spans several buffers' worth of
  // input, and the extra 17 keeps its end off a buffer boundary.
  const std::string longLine(3 * LineReader::kBufferSize + 17, 'x');
  std::istringstream in("one\n" + longLine + "\nthree\x01\n\nlast");
  LineReader reader(in);
  // Each line keeps its line feed and a control byte stays inside its line. A last line without a
  // line feed comes back bare, and after end of input every call returns an empty string.
  EXPECT_EQ(reader.readLine(), "one\n");
  EXPECT_EQ(reader.readLine(), longLine + "\n");
  EXPECT_EQ(reader.readLine(), "three\x01\n");
  EXPECT_EQ(reader.readLine(), "\n");
  EXPECT_EQ(reader.readLine(), "last");
  EXPECT_EQ(reader.readLine(), "");
  EXPECT_EQ(reader.readLine(), "");
}

// Any case of y or yes counts as yes once trimmed, as do an empty answer and end of input; a
// prefix like ye or extra words count as no. The bool picks which question is printed.
TEST(Confirm, YesForEmptyYAndYesOnly) {
  const std::pair<std::string, bool> cases[] = {
      {"Y\n", true},   {" yes \n", true}, {"YES\n", true}, {"\n", true},        {"", true},
      {"ye\n", false}, {"n\n", false},    {"no\n", false}, {"1\n", false},      {"yes please\n", false},
  };
  for (const auto& [input, want] : cases) {
    std::istringstream in(input);
    std::ostringstream out;
    LineReader reader(in);
    EXPECT_EQ(confirm(out, reader, true), want) << input;
    EXPECT_EQ(out.str(), "Push these changes? [Y/n]: ");
  }
  std::istringstream in("");
  std::ostringstream out;
  LineReader reader(in);
  EXPECT_TRUE(confirm(out, reader, false));
  EXPECT_EQ(out.str(), "Create this app on Quorva? [Y/n]: ");
}

TEST(TextHelpers, SplitSlugifyAndTitle) {
  // Entries are trimmed and empty ones dropped, and a trailing no-break space counts as blank.
  EXPECT_THAT(splitCsv("read_orders, write_webhooks,,  ,"), ElementsAre("read_orders", "write_webhooks"));
  EXPECT_THAT(splitCsv(""), IsEmpty());
  EXPECT_THAT(splitCsv(","), IsEmpty());
  EXPECT_THAT(splitCsv(" a\u00a0"), ElementsAre("a"));

  // Slugs keep lower-cased ASCII letters and digits, join other runs with one hyphen, trim hyphens
  // at both ends, and fall back to my-app when nothing is left.
  const std::pair<std::string, std::string> slugs[] = {
      {"My Cool App!", "my-cool-app"},
      {"Café Bar", "caf-bar"},
      {"__init__", "init"},
      {"---", "my-app"},
      {"日本", "my-app"},
      {"", "my-app"},
      {"cod-verification", "cod-verification"},
      {"A1 -- B2", "a1-b2"},
      {"\u212Aelvin", "kelvin"},  // KELVIN SIGN lower-cases to an ASCII k
      {"bad\xff" "byte", "bad-byte"},
  };
  for (const auto& [in, want] : slugs) EXPECT_EQ(slugify(in), want) << in;

  // Words split on hyphens, underscores and spaces and are rejoined with single spaces; only each
  // word's first character is upper-cased, so mIXed keeps its inner capitals.
  const std::pair<std::string, std::string> titles[] = {
      {"my-cool_app", "My Cool App"},
      {"über-tool", "Über Tool"},
      {"--", ""},
      {"  spaced   out  ", "Spaced Out"},
      {"cod-verification", "Cod Verification"},
      {"日本", "日本"},
      {"ǆungla", "Ǆungla"},
      {"𐐨x", "𐐀x"},  // above U+FFFF
      {"mIXed", "MIXed"},
  };
  for (const auto& [in, want] : titles) EXPECT_EQ(toTitleFromFolder(in), want) << in;
}

}  // namespace
}  // namespace quorva::cmd
