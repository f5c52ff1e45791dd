#include "ignore/ignore.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/scratch.h"

namespace quorva::ignore {
namespace {

namespace fs = std::filesystem;
using Patterns = std::vector<std::string>;

class ThemeDir : public test::ScratchDir {
 public:
  void write(const std::string& name, const std::string& content) const { test::writeFile(path() / name, content); }
};

Patterns builtins() { return Patterns(std::begin(kBuiltinPatterns), std::end(kBuiltinPatterns)); }

Patterns withBuiltins(const Patterns& extra) {
  Patterns all = builtins();
  all.insert(all.end(), extra.begin(), extra.end());
  return all;
}

TEST(Matcher, BuiltinsComeFirstInOrder) {
  EXPECT_EQ(Matcher().patterns(), (Patterns{".git", "node_modules", ".quorva", ".DS_Store", "Thumbs.db"}));
}

struct PathCase {
  std::string path;
  bool want;
};

TEST(Matcher, BuiltinsIgnoreWholeElementsCaseSensitively) {
  const Matcher m;
  const PathCase cases[] = {
      {".git", true},
      {".git/config", true},
      {"sections/.git", true},
      {"node_modules", true},
      {"node_modules/pkg/index.js", true},
      {"a/b/node_modules/c.js", true},
      {".quorva/app.json", true},
      {"assets/.DS_Store", true},
      {"Thumbs.db", true},
      {".", false},
      {"sections/header.liquid", false},
      {".ds_store", false},
      {"thumbs.db", false},
      {"node_modules.js", false},
      {"my_node_modules/x.js", false},
      {".gitignore", false},
      {".github/workflow.yml", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(m.ShouldIgnore(c.path), c.want);
  }
}

TEST(Matcher, UserPatternsByElementPathAndBaseName) {
  struct Case {
    std::string pattern;
    std::vector<PathCase> paths;
  };
  const Case cases[] = {
      {"*.map", {{"x.map", true}, {"assets/js/x.map", true}, {"x.map.js", false}, {"x.MAP", false}}},
      {"assets/*.map", {{"assets/x.map", true}, {"a/assets/x.map", false}, {"x.map", false}}},
      {"templates/customers",
       {{"templates/customers", true}, {"templates/customers/login.liquid", false}, {"customers", false}}},
      {"draft?.liquid", {{"draft1.liquid", true}, {"sections/draft2.liquid", true}, {"draft10.liquid", false}}},
      {"build/", {{"build", false}, {"a/build", false}}},  // files named build; directories below
      {"drafts", {{"drafts", true}, {"sections/drafts/x.liquid", true}, {"drafts.liquid", false}}},
      {"a # b", {{"a # b", true}, {"x/a # b/y", true}, {"a", false}}},
      {"*", {{".", true}, {"layout", true}, {"layout/theme.liquid", true}}},
      {".*", {{".", true}, {".env", true}, {"theme.json", false}}},
      {"?", {{".", true}, {"x", true}, {"xy", false}}},
      {"[unclosed", {{"[unclosed", false}, {"u", false}, {".", false}}},
      {"**/x.js", {{"a/x.js", true}, {"a/b/x.js", false}, {"x.js", false}}},
      {"!keep.liquid", {{"keep.liquid", false}, {"!keep.liquid", true}}},
      {"/theme.json", {{"theme.json", false}}},
      {"snippets/[ab]*.liquid", {{"snippets/a1.liquid", true}, {"snippets/c1.liquid", false}}},
  };
  for (const auto& c : cases) {
    Matcher m;
    m.AddPattern(c.pattern);
    for (const auto& p : c.paths) {
      SCOPED_TRACE("pattern " + c.pattern + " path " + p.path);
      EXPECT_EQ(m.ShouldIgnore(p.path), p.want);
    }
  }
}

// A pattern ending in "/" ignored nothing, so the starter theme's own
// ".vscode/" let editor settings into every package.
TEST(Matcher, PatternsEndingInSlashIgnoreDirectoriesOnly) {
  struct Case {
    std::string pattern;
    std::string path;
    EntryKind kind;
    bool want;
  };
  const auto dir = EntryKind::directory;
  const auto file = EntryKind::file;
  const Case cases[] = {
      {"build/", "build", dir, true},
      {"build/", "build", file, false},
      {"build/", "build/x.js", file, true},
      {"build/", "a/build", dir, true},
      {"build/", "a/build/deep/x.js", file, true},
      {"build/", "builder/x.js", file, false},
      {"build/", "a/build.js", file, false},
      {".vscode/", ".vscode/settings.json", file, true},
      // a glob against the whole path or the directory's own name
      {"assets/*/", "assets/fonts", dir, true},
      {"assets/*/", "assets/fonts/a.woff", file, true},
      {"assets/*/", "assets/a.css", file, false},
      {"assets/*/", "x/assets/fonts/a.woff", file, false},
      {"draft*/", "sections/drafts/a.liquid", file, true},
      {"draft*/", "sections/drafts.liquid", file, false},
      // a slash alone names no directory
      {"/", ".", dir, false},
      {"/", "a/b", file, false},
      {"[oops/", "[oops/x", file, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("pattern " + c.pattern + " path " + c.path);
    Matcher m;
    m.AddPattern(c.pattern);
    EXPECT_EQ(m.ShouldIgnore(c.path, c.kind), c.want);
  }
}

// A 325 KB ignore file of five 65,000-character patterns cost half a minute
// of matching; a pattern longer than any path takes no part.
TEST(Matcher, APatternLongerThanTheLimitMatchesNothing) {
  Matcher m;
  m.AddPattern(std::string(kMaxPatternBytes + 1, '*'));
  m.AddPattern(std::string(kMaxPatternBytes - 1, '*') + "b");
  EXPECT_FALSE(m.ShouldIgnore("a"));
  EXPECT_TRUE(m.ShouldIgnore("ab"));
}

TEST(Matcher, MalformedPatternDoesNotDisableOthers) {
  Matcher m;
  m.AddPattern("[oops");
  m.AddPattern("*.psd");
  EXPECT_TRUE(m.ShouldIgnore("art/cover.psd"));
  EXPECT_TRUE(m.ShouldIgnore("node_modules"));
  EXPECT_FALSE(m.ShouldIgnore("[oops"));
}

TEST(ParseIgnoreLines, TrimsSkipsAndKeepsInnerText) {
  struct Case {
    std::string name, content;
    Patterns want;
  };
  const Case cases[] = {
      {"empty", "", {}},
      {"blank and comments only", "\n   \n# comment\n\t# indented comment\n", {}},
      {"trimmed", "  *.psd  \n", {"*.psd"}},
      {"hash inside", "a # b\n", {"a # b"}},
      {"no final line end", "one\ntwo", {"one", "two"}},
      {"crlf", "one\r\n\r\n# c\r\ntwo\r\n", {"one", "two"}},
      {"duplicates stay", "x\nx\n", {"x", "x"}},
      {"unicode spaces", "\u00A0\u3000a b\u2003\t\n", {"a b"}},
      {"overlong spaces are text", "\xE0\x82\xA0" "a\xE0\x82\x85\n", {"\xE0\x82\xA0" "a\xE0\x82\x85"}},
      {"only a carriage return", "\r", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parseIgnoreLines(c.content), c.want);
  }
}

TEST(ParseIgnoreLines, OverlongLineEndsReading) {
  const std::string longest(kMaxLineBytes, 'a');
  EXPECT_EQ(parseIgnoreLines("x\n" + longest + "\ny"), (Patterns{"x", longest, "y"}));
  EXPECT_EQ(parseIgnoreLines("x\n" + longest + "b\ny\n"), (Patterns{"x"}));
  EXPECT_EQ(parseIgnoreLines("x\n" + longest), (Patterns{"x", longest}));
  EXPECT_EQ(parseIgnoreLines("x\n" + longest + "b"), (Patterns{"x"}));
}

TEST(Load, WithoutFileHoldsBuiltinsOnly) {
  ThemeDir dir;
  EXPECT_EQ(Load(dir.path()).patterns(), builtins());
  EXPECT_EQ(Load(dir.path() / "does-not-exist").patterns(), builtins());
}

TEST(Load, AppendsFilePatternsInOrder) {
  ThemeDir dir;
  dir.write(".quorvaignore", "# build output\r\n  *.map  \r\n\r\nassets/*.psd\r\ndrafts");
  const Matcher m = Load(dir.path());
  EXPECT_EQ(m.patterns(), withBuiltins({"*.map", "assets/*.psd", "drafts"}));
  EXPECT_TRUE(m.ShouldIgnore("assets/app.js.map"));
  EXPECT_TRUE(m.ShouldIgnore("sections/drafts"));
  EXPECT_FALSE(m.ShouldIgnore("assets/app.js"));
}

TEST(Load, CrlfAndLfFilesGiveTheSamePatterns) {
  ThemeDir lf, crlf;
  lf.write(".quorvaignore", "a\n b \n#c\n\nd");
  crlf.write(".quorvaignore", "a\r\n b \r\n#c\r\n\r\nd\r\n");
  EXPECT_EQ(Load(lf.path()).patterns(), Load(crlf.path()).patterns());
  EXPECT_EQ(Load(lf.path()).patterns(), withBuiltins({"a", "b", "d"}));
}

TEST(Load, OverlongLineKeepsEarlierPatterns) {
  ThemeDir dir;
  dir.write(".quorvaignore", "first\n" + std::string(200000, 'x') + "\nlater\n");
  EXPECT_EQ(Load(dir.path()).patterns(), withBuiltins({"first"}));
}

TEST(Load, UnreadableIgnoreFileAddsNothing) {
  ThemeDir dir;
  fs::create_directory(dir.path() / ".quorvaignore");
  EXPECT_EQ(Load(dir.path()).patterns(), builtins());

  ThemeDir locked;
  locked.write(".quorvaignore", "*.psd\n");
  fs::permissions(locked.path() / ".quorvaignore", fs::perms::none);
  if (::access((locked.path() / ".quorvaignore").c_str(), R_OK) != 0) {  // root reads anything
    EXPECT_EQ(Load(locked.path()).patterns(), builtins());
  }
}

TEST(Load, FifoInPlaceOfTheFileDoesNotHang) {
  ThemeDir dir;
  ASSERT_EQ(::mkfifo((dir.path() / ".quorvaignore").c_str(), 0600), 0);
  EXPECT_EQ(Load(dir.path()).patterns(), builtins());
}

// An ignore file linked to /dev/urandom was read until memory ran out.
TEST(Load, OnlyARegularFileIsRead) {
  ThemeDir dir;
  fs::create_symlink("/dev/urandom", dir.path() / ".quorvaignore");
  EXPECT_EQ(Load(dir.path()).patterns(), builtins());

  ThemeDir linked;
  linked.write("real", "*.psd\n");
  fs::create_symlink(linked.path() / "real", linked.path() / ".quorvaignore");
  EXPECT_EQ(Load(linked.path()).patterns(), withBuiltins({"*.psd"}));
}

TEST(Load, KeepsThePatternsWithinTheLimits) {
  ThemeDir many;
  std::string lines;
  for (std::size_t i = 0; i < kMaxFilePatterns + 5; ++i) lines += "p" + std::to_string(i) + "\n";
  many.write(".quorvaignore", lines);
  const Patterns kept = Load(many.path()).patterns();
  ASSERT_EQ(kept.size(), builtins().size() + kMaxFilePatterns);
  EXPECT_EQ(kept.back(), "p" + std::to_string(kMaxFilePatterns - 1));

  // Lines of 1,000 bytes: the file ends partway through line 1,049.
  ThemeDir large;
  const std::string line(999, 'x');
  std::string text;
  while (text.size() <= kMaxIgnoreFileBytes) text += line + "\n";
  large.write(".quorvaignore", text);
  EXPECT_EQ(Load(large.path()).patterns().size(), builtins().size() + kMaxIgnoreFileBytes / 1000);
}

TEST(Load, OnlyTheRootIgnoreFileIsRead) {
  ThemeDir dir;
  fs::create_directory(dir.path() / "sections");
  dir.write("sections/.quorvaignore", "*.liquid\n");
  EXPECT_EQ(Load(dir.path()).patterns(), builtins());
}

}  // namespace
}  // namespace quorva::ignore
