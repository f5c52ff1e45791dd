/*
 * Tests the project environment file reader: ParseText turns TOML-like text into named
 * environments whose store, theme and allow-live values GetEnvironment returns, Parse reads one
 * file, and Find climbs from a directory to the nearest file named kFileName. The parameterised
 * cases pin down the line syntax; the fixture tests cover the file checks, meaning line and file
 * size limits and non-regular files, and the search stopping at the first file found even when
 * that file fails.
 */
#include "projectenv/projectenv.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <string>

namespace quorva::projectenv {
namespace {

namespace fs = std::filesystem;

// The text to parse, the environment name to look up, whether it should exist, and the fields
// expected when it does; name also becomes the test's suffix.
struct Case {
  const char* name;
  std::string text;
  std::string env;        // environment looked up
  bool present;           // whether that environment exists
  std::string store;
  std::string theme;
  bool allowLive;
};

class ParseTextCase : public testing::TestWithParam<Case> {};

TEST_P(ParseTextCase, SelectsWhatTheLinesSay) {
  const Case& c = GetParam();
  auto parsed = ParseText(c.text);
  ASSERT_TRUE(parsed) << parsed.error().message;
  auto env = parsed->GetEnvironment(c.env);
  ASSERT_EQ(env.has_value(), c.present);
  if (!env) return;
  EXPECT_EQ(env->Store, c.store);
  EXPECT_EQ(env->Theme, c.theme);
  EXPECT_EQ(env->AllowLive, c.allowLive);
}

// Read together, the cases fix the syntax: only [environments.NAME] opens an environment and any
// other header closes it, while a header followed by a comment is skipped like any line without
// '='. Keys are case-sensitive; values are trimmed, then stripped of quote runs of either kind.
// '#' starts a comment only at the start of a line, and allow-live is on only for exactly true,
// with the later line winning.
INSTANTIATE_TEST_SUITE_P(
    Syntax, ParseTextCase,
    testing::Values(
        Case{"minimal", "[environments.development]\nstore = \"abc\"\n", "development", true, "abc", "", false},
        Case{"unquoted", "[environments.development]\nstore = abc\n", "development", true, "abc", "", false},
        Case{"single_quotes", "[environments.development]\nstore = 'abc'\n", "development", true, "abc", "", false},
        Case{"mixed_quote_runs", "[environments.development]\nstore = \"'abc'\"\"\n", "development", true, "abc", "",
             false},
        Case{"inner_space_after_quotes_kept", "[environments.development]\nstore = \" abc \"\n", "development", true,
             " abc ", "", false},
        Case{"no_inline_comment", "[environments.development]\nstore = abc # dev\n", "development", true, "abc # dev",
             "", false},
        Case{"crlf", "[environments.development]\r\nstore = abc\r\ntheme = t\r\n", "development", true, "abc", "t",
             false},
        Case{"no_final_newline", "[environments.development]\nstore = abc", "development", true, "abc", "", false},
        Case{"surrounding_space_and_tabs", "  \t[environments.development]  \n\t store\t=\tabc  \n", "development",
             true, "abc", "", false},
        Case{"unicode_space_trimmed", "\xC2\xA0[environments.development]\xE3\x80\x80\nstore = abc\xC2\xA0\n",
             "development", true, "abc", "", false},
        // Overlong encodings of U+00A0 and U+0085 are not white space (they were once trimmed as such).
        Case{"overlong_space_kept", "[environments.development]\nstore = \xE0\x82\xA0" "abc\xE0\x82\x85\n",
             "development", true, "\xE0\x82\xA0" "abc\xE0\x82\x85", "", false},
        Case{"overlong_space_spoils_header", "\xE0\x82\xA0[environments.development]\nstore = abc\n", "development",
             false, "", "", false},
        Case{"value_keeps_equals", "[environments.development]\nstore = a=b\n", "development", true, "a=b", "", false},
        Case{"comment_lines", "# top\n[environments.development]\n# store = no\nstore = yes\n", "development", true,
             "yes", "", false},
        Case{"key_before_header_ignored", "store = early\n[environments.development]\n", "development", true, "", "",
             false},
        Case{"other_table_ends_environment",
             "[environments.development]\nstore = a\n[settings]\nstore = b\n", "development", true, "a", "", false},
        Case{"environments_table_itself", "[environments]\nstore = a\n", "", false, "", "", false},
        Case{"array_of_tables_header", "[[environments.development]]\nstore = a\n", "development", false, "", "",
             false},
        Case{"header_with_comment_is_not_a_header",
             "[environments.development]\n[environments.staging] # second store\nstore = a\n", "development", true,
             "a", "", false},
        Case{"header_with_comment_adds_nothing",
             "[environments.development]\n[environments.staging] # second store\nstore = a\n", "staging", false, "",
             "", false},
        Case{"repeated_header_accumulates",
             "[environments.dev]\nstore = a\ntheme = t\n[environments.other]\nstore = o\n[environments.dev]\nstore = b\n",
             "dev", true, "b", "t", false},
        Case{"dotted_and_quoted_name_kept", "[environments.\"eu.staging\" x]\nstore = s\n", "\"eu.staging\" x", true,
             "s", "", false},
        Case{"empty_name_added_but_assignments_skipped", "[environments.]\nstore = s\n", "", true, "", "", false},
        Case{"keys_case_sensitive", "[environments.development]\nStore = a\nSTORE = b\n", "development", true, "", "",
             false},
        Case{"allow_live_dash", "[environments.development]\nallow-live = \"true\"\n", "development", true, "", "",
             true},
        Case{"allow_live_underscore", "[environments.development]\nallow_live = true\n", "development", true, "", "",
             true},
        Case{"allow_live_capital", "[environments.development]\nallow-live = True\n", "development", true, "", "",
             false},
        Case{"allow_live_yes", "[environments.development]\nallow-live = yes\n", "development", true, "", "", false},
        Case{"allow_live_later_wins", "[environments.development]\nallow-live = true\nallow_live = no\n",
             "development", true, "", "", false},
        Case{"line_without_equals_skipped", "[environments.development]\njust words\nstore = a\n", "development", true,
             "a", "", false},
        Case{"header_name_case_sensitive", "[Environments.development]\nstore = a\n", "development", false, "", "",
             false}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// kMaxLineLength characters pass whether the line ends in \n, \r\n or the end of the text, so the
// CR is not counted; one character more fails the whole parse, even on a last line without a
// newline.
TEST(ParseText, LineLengthLimit) {
  std::string atLimit(kMaxLineLength, 'x');
  EXPECT_TRUE(ParseText("[environments.development]\n" + atLimit + "\nstore = a\n"));
  EXPECT_TRUE(ParseText(atLimit + "\r\n"));
  EXPECT_TRUE(ParseText(atLimit));
  EXPECT_FALSE(ParseText(atLimit + "x\n"));
  EXPECT_FALSE(ParseText("[environments.development]\nstore = a\n" + atLimit + "x"));
}

// Each test gets its own mkdtemp directory; TearDown removes it with the error_code overload, so a
// failed removal does not throw.
class ProjectFiles : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/quorva-projectenv-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  // Binary mode writes any CR bytes to the file unchanged.
  void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  fs::path root_;
};

TEST_F(ProjectFiles, FindsTheNearestFileAbove) {
  write(root_ / "proj/quorva.toml", "[environments.development]\nstore = \"above\"\n");
  fs::create_directories(root_ / "proj/a/b");

  // The search climbs from proj/a/b to proj, where the file is found.
  auto found = Find(root_ / "proj/a/b", "/");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->FilePath, root_ / "proj/quorva.toml");
  EXPECT_EQ(found->GetEnvironment("development")->Store, "above");

  // A relative directory is taken against the given working directory.
  found = Find("b", root_ / "proj/a");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->GetEnvironment("development")->Store, "above");
  // A working directory with a trailing slash still resolves "." to proj/a/b.
  found = Find(".", root_ / "proj/a/b/");
  ASSERT_TRUE(found);
}

TEST_F(ProjectFiles, NearerFileWinsAndStopsTheSearch) {
  write(root_ / "quorva.toml", "[environments.development]\nstore = \"outer\"\n");
  // A single line over kMaxLineLength makes the inner file fail to parse.
  write(root_ / "inner/quorva.toml", std::string(kMaxLineLength + 10, 'x'));
  fs::create_directories(root_ / "inner/deeper");
  // The nearest file is overlong: nothing is selected, and the outer file is not consulted.
  EXPECT_FALSE(Find(root_ / "inner/deeper", "/"));
  // Starting at root_ finds the outer file directly, so the failure above came from the inner one
  // alone.
  EXPECT_EQ(Find(root_, "/")->GetEnvironment("development")->Store, "outer");
}

TEST_F(ProjectFiles, ADirectoryNamedLikeTheFileCountsAndFails) {
  write(root_ / "quorva.toml", "[environments.development]\nstore = \"outer\"\n");
  // A directory named like the file counts as found, so Find fails there instead of going on to
  // the valid file above.
  fs::create_directories(root_ / "inner/quorva.toml");
  EXPECT_FALSE(Parse(root_ / "inner/quorva.toml"));
  EXPECT_FALSE(Find(root_ / "inner", "/"));
}

TEST_F(ProjectFiles, NoFileUpToTheRoot) {
  fs::create_directories(root_ / "a");
  // The search climbs to /, so a file above the temporary directory would change the result; the
  // test is skipped in that case.
  for (fs::path p = root_; p != p.parent_path(); p = p.parent_path())
    if (fs::exists(p.parent_path() / kFileName)) GTEST_SKIP() << "a quorva.toml exists above the temp dir";
  EXPECT_FALSE(Find(root_ / "a", "/"));
}

TEST_F(ProjectFiles, ParseErrors) {
  EXPECT_FALSE(Parse(root_ / "missing.toml"));
  // 70000 'y' characters on one line exceed the line length limit.
  write(root_ / "long.toml", "[environments.development]\nstore = a\n" + std::string(70000, 'y') + "\n");
  auto r = Parse(root_ / "long.toml");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message.find("line too long"), std::string::npos);
}

// A shared parent directory can plant the file: as a FIFO it hung every
// command, as a link to /dev/urandom it was read until memory ran out.
TEST_F(ProjectFiles, OnlyARegularFileOfSaneSizeIsRead) {
  fs::create_directories(root_ / "fifo/project");
  ASSERT_EQ(::mkfifo((root_ / "fifo" / kFileName).c_str(), 0644), 0);
  fs::create_directories(root_ / "device/project");
  fs::create_symlink("/dev/urandom", root_ / "device" / kFileName);
  // Parse refuses the FIFO and the link to a device with the same message, and Find fails at them
  // instead of going on upward.
  for (const char* planted : {"fifo", "device"}) {
    SCOPED_TRACE(planted);
    auto r = Parse(root_ / planted / kFileName);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "read " + (root_ / planted / kFileName).string() + ": not a regular file");
    EXPECT_FALSE(Find(root_ / planted / "project", "/"));
  }

  std::string large = "[environments.development]\nstore = \"big\"\n";
  while (large.size() <= kMaxFileBytes) large += std::string(1000, '#') + "\n";
  write(root_ / "large.toml", large);
  auto r = Parse(root_ / "large.toml");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "read " + (root_ / "large.toml").string() + ": larger than 1.0 MB");
}

TEST_F(ProjectFiles, LongLineAcrossReadChunks) {
  // Lines that straddle the reader's chunk boundary are joined correctly.
  std::string text = std::string(65530, '#') + "\n[environments.development]\nstore = \"joined\"\n";
  write(root_ / "quorva.toml", text);
  auto r = Parse(root_ / "quorva.toml");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->GetEnvironment("development")->Store, "joined");
}

TEST_F(ProjectFiles, BinaryFileSelectsNothing) {
  std::mt19937 gen(7);
  std::string bytes;
  for (int i = 0; i < 200000; ++i) {
    char c = char(gen() & 0xFF);
    // A newline every 500 bytes keeps each line under the length limit, and turning '[' into NUL
    // keeps any line from opening a header, so the parse succeeds with no environments.
    if (i % 500 == 0) c = '\n';
    if (c == '[') c = '\0';
    bytes.push_back(c);
  }
  write(root_ / "quorva.toml", bytes);
  auto r = Parse(root_ / "quorva.toml");
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->Environments.empty());
}

}  // namespace
}  // namespace quorva::projectenv
