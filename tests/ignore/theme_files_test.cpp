// The one collection of a theme's files: walk order, ignore rules, theme file
// extensions, and links that must not carry a file out of the theme.

#include "ignore/theme_files.h"

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/scratch.h"

namespace quorva::ignore {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using test::ScratchDir;
using test::writeFile;

struct Collected {
  std::vector<std::string> files;
  std::vector<std::string> outsideLinks;
  std::optional<Error> error;
};

Collected collect(const fs::path& dir, const Matcher& matcher = Matcher()) {
  Collected out;
  auto list = collectThemeFiles(dir, matcher, [&](const std::string& rel) { out.outsideLinks.push_back(rel); });
  for (const auto& f : list.files) {
    EXPECT_EQ(f.path, dir / f.relPath);
    out.files.push_back(f.relPath);
  }
  out.error = list.error;
  return out;
}

TEST(CollectThemeFiles, ByteOrderExtensionsAndIgnoreRules) {
  ScratchDir dir;
  for (const char* rel : {"b.liquid", "B.CSS", "a/z.js", "a/Z.Liquid", ".hidden.json", "notes.md", "Makefile",
                          "img.WOFF2", "x.jpeg.bak", ".git/config.json", "node_modules/m.js", "drafts/d.liquid",
                          "assets/map.js.map", "assets/keep.js"}) {
    writeFile(dir / rel, "x");
  }
  writeFile(dir / ".quorvaignore", "drafts\n*.map\n");
  ASSERT_EQ(::mkfifo((dir / "pipe.css").c_str(), 0644), 0);  // never opened, so never hangs

  auto got = collect(dir.path(), Load(dir.path()));
  EXPECT_FALSE(got.error);
  EXPECT_THAT(got.files, ElementsAre(".hidden.json", "B.CSS", "a/Z.Liquid", "a/z.js", "assets/keep.js", "b.liquid",
                                     "img.WOFF2"));
  EXPECT_THAT(got.outsideLinks, IsEmpty());
}

TEST(CollectThemeFiles, PatternMatchingTheRootLeavesNothing) {
  ScratchDir dir;
  writeFile(dir / "a.liquid", "x");
  Matcher matcher;
  matcher.AddPattern("*");
  EXPECT_THAT(collect(dir.path(), matcher).files, IsEmpty());
}

TEST(CollectThemeFiles, MissingDirectoryFailsAndAFileHasNoThemeFiles) {
  ScratchDir dir;
  auto missing = collect(dir / "nope");
  ASSERT_TRUE(missing.error);
  EXPECT_EQ(missing.error->message, "stat " + (dir / "nope").string() + ": no such file or directory");

  writeFile(dir / "file.liquid", "x");
  auto file = collect(dir / "file.liquid");
  EXPECT_FALSE(file.error);
  EXPECT_THAT(file.files, IsEmpty());
}

TEST(CollectThemeFiles, UnreadableSubdirectoryEndsTheWalkKeepingWhatCameBefore) {
  ScratchDir dir;
  writeFile(dir / "a.liquid", "x");
  writeFile(dir / "m/locked.liquid", "x");
  writeFile(dir / "z.liquid", "x");
  fs::permissions(dir / "m", fs::perms::none);
  std::string seen = test::runUnprivileged([&] {
    auto got = collect(dir.path());
    std::string text = got.error ? got.error->message : "no error";
    for (const auto& f : got.files) text += "|" + f;
    return text;
  });
  fs::permissions(dir / "m", fs::perms::owner_all);
  EXPECT_EQ(seen, "open " + (dir / "m").string() + ": permission denied|a.liquid");
}

// A cloned theme holding locales/x.json -> ~/.quorva/config.json must not ship the token.
TEST(CollectThemeFiles, LinksLeadingOutsideTheThemeAreLeftOutAndNamed) {
  ScratchDir outside, dir;
  writeFile(outside / "config.json", R"({"token":"secret"})");
  fs::create_directories(outside / "dir");
  writeFile(dir / "assets/real.css", "body{}");
  writeFile(dir / "raw/data.bin", "inside");
  fs::create_directories(dir / "locales");
  fs::create_symlink(outside / "config.json", dir / "locales/x.json");        // a file outside
  fs::create_directory_symlink(outside / "dir", dir / "assets/dir.css");      // a directory outside
  fs::create_directory_symlink(outside.path(), dir / "snippets");             // never entered
  fs::create_symlink(dir / "locales/x.json", dir / "assets/chain.js");        // a chain ending outside
  fs::create_symlink("../../outside-rel.json", dir / "locales/rel.json");      // relative, dangling outside
  fs::create_symlink("../assets/real.css", dir / "locales/alias.css");        // inside, relative
  fs::create_symlink(dir / "assets/alias2.css", dir / "assets/alias3.css");   // a chain staying inside
  fs::create_symlink(dir / "assets/real.css", dir / "assets/alias2.css");
  fs::create_directory_symlink(dir / "raw", dir / "assets/rawdir.css");       // a directory inside: not a file

  auto got = collect(dir.path());
  EXPECT_FALSE(got.error);
  EXPECT_THAT(got.files, ElementsAre("assets/alias2.css", "assets/alias3.css", "assets/real.css",
                                     "locales/alias.css", "locales/rel.json"));
  EXPECT_THAT(got.outsideLinks, ElementsAre("assets/chain.js", "assets/dir.css", "locales/x.json"));

  // A link is measured by its target; one that cannot be resolved is passed on for the caller to fail on.
  auto list = collectThemeFiles(dir.path(), Matcher(), {});
  EXPECT_EQ(list.files[0].size, 6u);
  EXPECT_TRUE(list.files[0].isLink);
  EXPECT_FALSE(list.files[2].isLink);
  EXPECT_TRUE(list.files[4].isLink);
}

// A link inside the theme to a file that would not be sent itself (ignored,
// or not a theme file, as .git/config with a credential in a remote's URL)
// is not sent either.
TEST(CollectThemeFiles, LinksToFilesLeftOutAreLeftOutToo) {
  ScratchDir dir;
  writeFile(dir / ".git/config", "[remote] url = https://user:secret@example.com/x.git");
  writeFile(dir / "raw/data.bin", "inside");
  writeFile(dir / "drafts/next.liquid", "draft");
  writeFile(dir / "assets/real.css", "body{}");
  fs::create_directories(dir / "snippets");
  fs::create_directories(dir / "sections");
  fs::create_symlink("../.git/config", dir / "snippets/gitlink.liquid");
  fs::create_symlink("../raw/data.bin", dir / "assets/data.css");
  fs::create_symlink("../drafts/next.liquid", dir / "sections/next.liquid");
  fs::create_symlink("real.css", dir / "assets/alias.css");
  Matcher matcher;
  matcher.AddPattern("drafts");
  auto got = collect(dir.path(), matcher);
  EXPECT_FALSE(got.error);
  EXPECT_THAT(got.files, ElementsAre("assets/alias.css", "assets/real.css"));
  EXPECT_THAT(got.outsideLinks, IsEmpty());
}

TEST(CollectThemeFiles, ThemeDirectoryReachedThroughALinkKeepsItsLinksInside) {
  ScratchDir base;
  writeFile(base / "real/assets/a.css", "a");
  fs::create_symlink(base / "real/assets/a.css", base / "real/assets/b.css");
  fs::create_directory_symlink(base / "real", base / "theme");
  auto got = collect(base / "theme");
  EXPECT_THAT(got.files, ElementsAre("assets/a.css", "assets/b.css"));
  EXPECT_THAT(got.outsideLinks, IsEmpty());
}

// theme dev judged a file that changed during the session by its name alone:
// a link made then to a file outside the theme (or to .git/config) was
// uploaded, and a FIFO with a theme extension blocked the sync for good.
TEST(JudgeThemeFile, AFileAloneIsJudgedAsTheCollectionJudgesIt) {
  ScratchDir base;
  const fs::path dir = base / "theme";
  writeFile(base / "outside/secret.txt", "secret");
  writeFile(base / "outside/secret.css", "secret");
  writeFile(dir / ".git/config", "[remote] url = https://user:secret@example.com/x.git");
  writeFile(dir / "assets/real.css", "body{}");
  writeFile(dir / "templates/customers/account.liquid", "x");
  writeFile(dir / "assets/notes.md", "x");
  fs::create_directories(dir / "snippets");
  fs::create_symlink(base / "outside/secret.txt", dir / "snippets/leak.liquid");
  fs::create_symlink("../.git/config", dir / "snippets/gitlink.liquid");
  fs::create_symlink("real.css", dir / "assets/alias.css");
  fs::create_symlink("notes.md", dir / "assets/notes.css");
  fs::create_symlink("missing.css", dir / "assets/dangling.css");
  fs::create_directory_symlink(base / "outside", dir / "assets/dir.css");
  fs::create_directory_symlink(base / "outside", dir / "linked");
  ASSERT_EQ(::mkfifo((dir / "assets/pipe.css").c_str(), 0644), 0);
  fs::create_symlink("pipe.css", dir / "assets/pipe-link.css");
  Matcher matcher;
  matcher.AddPattern("templates/customers");

  struct Case {
    std::string relPath;
    ThemeFileVerdict want;
  } cases[] = {
      {"assets/real.css", ThemeFileVerdict::themeFile},
      {"assets/alias.css", ThemeFileVerdict::themeFile},
      {"assets/gone.css", ThemeFileVerdict::themeFile},      // for the reading to report
      {"assets/dangling.css", ThemeFileVerdict::themeFile},  // likewise
      {"snippets/leak.liquid", ThemeFileVerdict::outsideLink},
      {"assets/dir.css", ThemeFileVerdict::outsideLink},
      {"snippets/gitlink.liquid", ThemeFileVerdict::leftOut},
      {"assets/notes.css", ThemeFileVerdict::leftOut},
      {"assets/notes.md", ThemeFileVerdict::leftOut},
      {".git/config", ThemeFileVerdict::leftOut},
      {"templates/customers/account.liquid", ThemeFileVerdict::leftOut},  // below an ignored directory
      {"linked/secret.css", ThemeFileVerdict::leftOut},                   // below a linked directory
      {"assets/pipe.css", ThemeFileVerdict::special},
      {"assets/pipe-link.css", ThemeFileVerdict::special},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.relPath);
    EXPECT_EQ(judgeThemeFile(dir, c.relPath, skipIgnored(matcher)), c.want);
  }
  // The same verdicts the walk gives.
  EXPECT_THAT(collect(dir, matcher).files, ElementsAre("assets/alias.css", "assets/dangling.css", "assets/real.css"));
}

}  // namespace
}  // namespace quorva::ignore
