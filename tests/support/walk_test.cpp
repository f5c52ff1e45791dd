/*
 * Exercises walkDir, which visits a root and then its tree depth first. It hands each entry to a
 * visitor whose WalkAction return chooses between going on, leaving out a directory's contents, or
 * stopping. Each test builds the same small tree in a fresh scratch directory during SetUp,
 * including links to a directory and to a file, then checks the order and the fields of the
 * visited entries. Further cases cover a root that is a link, a file, or missing. Unreadable
 * directories are tested inside test::runUnprivileged, where an optional error handler decides
 * what happens to a directory that cannot be opened.
 */
#include "support/walk.h"

#include <sys/stat.h>

#include <map>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/scratch.h"

namespace quorva::support {
namespace {

namespace fs = std::filesystem;

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using test::ScratchDir;
using test::writeFile;

// root/
//   B/x.txt        upper case sorts before lower case
//   a/y            "a" sorts before "a.txt", so its contents come first
//   a.txt          5 bytes
//   dirlink -> a   never entered
//   filelink -> a.txt
class WalkTest : public ::testing::Test {
 protected:
  // The link targets are relative, so they resolve inside root wherever the scratch directory is
  // placed.
  void SetUp() override {
    writeFile(dir / "root/B/x.txt", "x");
    writeFile(dir / "root/a/y", "y");
    writeFile(dir / "root/a.txt", "hello");
    fs::create_directory_symlink("a", dir / "root/dirlink");
    fs::create_symlink("a.txt", dir / "root/filelink");
  }

  // Relative paths in visiting order, the visitor deciding what to do with each.
  std::vector<std::string> walk(const std::function<WalkAction(const WalkEntry&)>& decide = {}) {
    // With no decide function, every entry gets next, so the whole tree is walked.
    std::vector<std::string> seen;
    auto result = walkDir(dir / "root", [&](const WalkEntry& e) {
      seen.push_back(e.relPath);
      return decide ? decide(e) : WalkAction::next;
    });
    // A failed walk is reported here, but the relative paths seen before the failure are still
    // returned to the test.
    EXPECT_TRUE(result.has_value()) << (result ? "" : result.error().message);
    return seen;
  }

  ScratchDir dir;
};

TEST_F(WalkTest, VisitsRootFirstThenDepthFirstInByteOrder) {
  // The empty relative path stands for the root itself, which is always visited before anything
  // under it.
  EXPECT_THAT(walk(), ElementsAre("", "B", "B/x.txt", "a", "a/y", "a.txt", "dirlink", "filelink"));
}

TEST_F(WalkTest, ReportsKindsWithoutFollowingLinks) {
  std::map<std::string, WalkEntry> entries;
  ASSERT_TRUE(walkDir(dir / "root", [&](const WalkEntry& e) {
    entries[e.relPath] = e;
    return WalkAction::next;
  }));
  // The root keeps the path exactly as it was passed in, not a resolved one.
  const auto& root = entries[""];
  EXPECT_TRUE(root.isDir);
  EXPECT_EQ(root.path, dir / "root");
  const auto& file = entries["a.txt"];
  EXPECT_TRUE(file.isRegular);
  EXPECT_FALSE(file.isDir || file.isSymlink);
  EXPECT_EQ(file.size, 5u);
  EXPECT_EQ(file.path, dir / "root" / "a.txt");
  EXPECT_EQ(entries["B/x.txt"].path, dir / "root" / "B" / "x.txt");
  for (const char* link : {"dirlink", "filelink"}) {
    SCOPED_TRACE(link);
    const auto& e = entries[link];
    EXPECT_TRUE(e.isSymlink);
    EXPECT_FALSE(e.isDir || e.isRegular);
    // A link is not followed, so it reports no size, not the 5 bytes of the a.txt it points to.
    EXPECT_EQ(e.size, 0u);
  }
  // This key would exist if the walk had followed dirlink into a.
  EXPECT_FALSE(entries.contains("dirlink/y"));
}

TEST_F(WalkTest, SkipDirLeavesOutTheDirectoryOnly) {
  // The entry "a" itself is still visited; only a/y is left out, and the walk carries on with a's
  // later siblings.
  auto seen = walk([](const WalkEntry& e) { return e.relPath == "a" ? WalkAction::skipDir : WalkAction::next; });
  EXPECT_THAT(seen, ElementsAre("", "B", "B/x.txt", "a", "a.txt", "dirlink", "filelink"));
}

// skipDir on a file must not silently drop the file's later siblings.
TEST_F(WalkTest, SkipDirOnAFileIsNext) {
  auto seen = walk([](const WalkEntry& e) { return e.relPath == "a.txt" ? WalkAction::skipDir : WalkAction::next; });
  EXPECT_THAT(seen, ElementsAre("", "B", "B/x.txt", "a", "a/y", "a.txt", "dirlink", "filelink"));
}

TEST_F(WalkTest, SkipDirOnTheRootVisitsNothingElse) {
  // Skipping the root's contents leaves only the root entry.
  EXPECT_THAT(walk([](const WalkEntry&) { return WalkAction::skipDir; }), ElementsAre(""));
}

TEST_F(WalkTest, StopEndsTheWalkWithSuccess) {
  auto seen = walk([](const WalkEntry& e) { return e.relPath == "a/y" ? WalkAction::stop : WalkAction::next; });
  // Stopping at a/y ends the walk at once, yet the walk helper still sees a successful result.
  EXPECT_THAT(seen, ElementsAre("", "B", "B/x.txt", "a", "a/y"));
}

TEST_F(WalkTest, RootThatIsALinkToADirectoryIsEntered) {
  // Only the root link is followed: dirlink inside the tree is still not entered, giving the same
  // list as walking root directly.
  fs::create_directory_symlink(dir / "root", dir / "rootlink");
  std::vector<std::string> seen;
  ASSERT_TRUE(walkDir(dir / "rootlink", [&](const WalkEntry& e) {
    seen.push_back(e.relPath);
    return WalkAction::next;
  }));
  EXPECT_THAT(seen, ElementsAre("", "B", "B/x.txt", "a", "a/y", "a.txt", "dirlink", "filelink"));
}

TEST_F(WalkTest, RootThatIsAFileIsVisitedAlone) {
  std::vector<WalkEntry> seen;
  // A file given as the root is reported as one entry with an empty relative path and its real
  // size.
  ASSERT_TRUE(walkDir(dir / "root/a.txt", [&](const WalkEntry& e) {
    seen.push_back(e);
    return WalkAction::next;
  }));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].relPath, "");
  EXPECT_TRUE(seen[0].isRegular);
  EXPECT_EQ(seen[0].size, 5u);
}

TEST_F(WalkTest, MissingRootFailsAsNotFound) {
  bool visited = false;
  auto result = walkDir(dir / "nope", [&](const WalkEntry&) {
    visited = true;
    return WalkAction::next;
  });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, ErrorKind::notFound);
  // The message names the path, followed by the system's error text.
  EXPECT_THAT(result.error().message, HasSubstr((dir / "nope").string() + ": no such file or directory"));
  EXPECT_FALSE(visited);
}

TEST_F(WalkTest, UnreadableSubdirectoryGoesToTheErrorHandler) {
  // At 0700, a is closed to any user but its owner, while B at 0755 stays readable, so only a
  // fails inside runUnprivileged.
  fs::permissions(dir / "root/a", fs::perms(0700));
  fs::permissions(dir / "root/B", fs::perms(0755));
  const std::string outcome = test::runUnprivileged([&] {
    std::string log;
    auto visit = [&](const WalkEntry& e) {
      log += e.relPath + ";";
      return WalkAction::next;
    };
    // The handler receives the directory that failed to open and returns next, so the walk goes on
    // with a.txt. The log shows "a" is visited before its opening fails.
    auto handled = walkDir(dir / "root", visit, [&](const fs::path& p, const Error& err) {
      log += "error(" + p.filename().string() + ": " + err.message + ");";
      return WalkAction::next;
    });
    log += handled ? "ok|" : "failed|";
    // Without a handler, the same failure ends the walk and comes back as its error.
    auto unhandled = walkDir(dir / "root", [](const WalkEntry&) { return WalkAction::next; });
    log += unhandled ? "ok" : unhandled.error().message;
    return log;
  });
  const std::string a = (dir / "root/a").string();
  // The leading semicolon is the root's empty relative path.
  EXPECT_EQ(outcome, ";B;B/x.txt;a;error(a: open " + a + ": permission denied);a.txt;dirlink;filelink;ok|open " + a +
                         ": permission denied");
}

TEST_F(WalkTest, UnreadableRootFailsEvenWithAnErrorHandler) {
  // At 0711, others may pass through root but not list it, so opening the root itself fails.
  fs::permissions(dir / "root", fs::perms(0711));
  const std::string outcome = test::runUnprivileged([&] {
    auto result = walkDir(
        dir / "root", [](const WalkEntry&) { return WalkAction::next; },
        [](const fs::path&, const Error&) { return WalkAction::next; });
    // The walk fails here even though the handler would answer next.
    return result ? std::string("ok") : result.error().message;
  });
  EXPECT_EQ(outcome, "open " + (dir / "root").string() + ": permission denied");
}

}  // namespace
}  // namespace quorva::support
