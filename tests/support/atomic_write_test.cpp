/*
 * Tests writeFileAtomic, which replaces a file's content or leaves it as it was, and on failure
 * returns an error naming the step and the target. The cases check that a new file gets the
 * requested mode whatever the umask. An existing file keeps its mode unless ExistingMode::replace
 * is passed, and a symbolic link is written through rather than replaced. Every failure leaves the
 * old content and no temporary file beside it, which namesIn proves by listing the directory. The
 * half-way failure runs in a forked child under a file size limit, and the permission cases run
 * through an unprivileged helper.
 */
#include "support/atomic_write.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/scratch.h"

namespace quorva::support {
namespace {

namespace fs = std::filesystem;

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;
using test::modeOf;
using test::readFile;
using test::ScratchDir;
using test::writeFile;

// Lists only the direct entries of dir, in whatever order the directory yields them, so the tests
// compare with UnorderedElementsAre or with single names.
std::vector<std::string> namesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  return names;
}

// A umask of 0077 would turn a plain 0644 create into 0600, so reading back 0644 shows the mode is
// set explicitly. Without a mode argument the file also ends up 0644.
TEST(WriteFileAtomic, NewFileGetsTheRequestedModeWhateverTheUmask) {
  ScratchDir dir;
  test::UmaskScope umask(0077);
  ASSERT_TRUE(writeFileAtomic(dir / "new.txt", "content", fs::perms(0644)));
  EXPECT_EQ(readFile(dir / "new.txt"), "content");
  EXPECT_EQ(modeOf(dir / "new.txt"), 0644u);
  ASSERT_TRUE(writeFileAtomic(dir / "default.txt", ""));
  EXPECT_EQ(modeOf(dir / "default.txt"), 0644u);
  EXPECT_THAT(namesIn(dir.path()), UnorderedElementsAre("new.txt", "default.txt"));
}

// The file was widened to 0604 and the call asks for 0600, yet it stays 0604. The old content was
// longer, and reading back exactly "new" shows none of it is left.
TEST(WriteFileAtomic, ExistingFileKeepsItsModeAndIsReplacedWhole) {
  ScratchDir dir;
  writeFile(dir / "f", "a much longer old content");
  fs::permissions(dir / "f", fs::perms(0604));
  ASSERT_TRUE(writeFileAtomic(dir / "f", "new", fs::perms(0600)));
  EXPECT_EQ(readFile(dir / "f"), "new");
  EXPECT_EQ(modeOf(dir / "f"), 0604u);
  EXPECT_THAT(namesIn(dir.path()), ElementsAre("f"));
}

// Credentials must end up private even when the file was widened meanwhile.
TEST(WriteFileAtomic, ExistingFileTakesTheRequestedModeWhenAskedTo) {
  // The write goes through the link to real/f, widened to 0666 beforehand. With
  // ExistingMode::replace it ends at 0600, while the link itself stays a link.
  ScratchDir dir;
  writeFile(dir / "real/f", "old");
  fs::permissions(dir / "real/f", fs::perms(0666));
  fs::create_symlink(dir / "real/f", dir / "link");
  ASSERT_TRUE(writeFileAtomic(dir / "link", "new", fs::perms(0600), ExistingMode::replace));
  EXPECT_EQ(readFile(dir / "real/f"), "new");
  EXPECT_EQ(modeOf(dir / "real/f"), 0600u);
  EXPECT_TRUE(fs::is_symlink(dir / "link"));
}

// Each directory still holds only its one name afterwards, so no temporary file was left beside
// either the link or its target.
TEST(WriteFileAtomic, WritesThroughASymbolicLink) {
  ScratchDir dir;
  writeFile(dir / "real/config", "old");
  fs::create_directory(dir / "links");
  fs::create_symlink(dir / "real/config", dir / "links/config");
  ASSERT_TRUE(writeFileAtomic(dir / "links/config", "new"));
  EXPECT_TRUE(fs::is_symlink(dir / "links/config"));
  EXPECT_EQ(readFile(dir / "real/config"), "new");
  EXPECT_THAT(namesIn(dir / "real"), ElementsAre("config"));
  EXPECT_THAT(namesIn(dir / "links"), ElementsAre("config"));
}

// Messages read "<step> <path>: <reason>" with a lower-case reason. A directory as the target
// fails at open, and so does a missing parent, which is not created.
TEST(WriteFileAtomic, FailuresNameTheTargetAndLeaveNothingBehind) {
  ScratchDir dir;
  fs::create_directory(dir / "adir");
  auto onDirectory = writeFileAtomic(dir / "adir", "x");
  ASSERT_FALSE(onDirectory);
  EXPECT_EQ(onDirectory.error().message, "open " + (dir / "adir").string() + ": is a directory");

  auto noParent = writeFileAtomic(dir / "missing/f", "x");
  ASSERT_FALSE(noParent);
  EXPECT_EQ(noParent.error().message, "open " + (dir / "missing/f").string() + ": no such file or directory");
  EXPECT_THAT(namesIn(dir.path()), ElementsAre("adir"));
  EXPECT_TRUE(namesIn(dir / "adir").empty());
}

// A write that fails half-way (here: the file size limit) must leave the old
// content in place and no temporary file.
TEST(WriteFileAtomic, FailedWriteKeepsOldContentAndRemovesTheTemporaryFile) {
  // The limit is set only in the child, so the parent's file checks are unaffected. Ignoring
  // SIGXFSZ makes crossing the 16-byte RLIMIT_FSIZE fail the write instead of killing the process,
  // and 1000 bytes cross it. The child reports through its exit status, because an assertion
  // failing in a forked copy would never reach the parent's results. _exit skips the child's
  // static destructors.
  ScratchDir dir;
  writeFile(dir / "f", "old");
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{16, 16};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    auto result = writeFileAtomic(dir / "f", std::string(1000, 'x'));
    const bool ok = !result && result.error().message == "write " + (dir / "f").string() + ": file too large";
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the write did not fail with the expected message";
  EXPECT_EQ(readFile(dir / "f"), "old");
  EXPECT_THAT(namesIn(dir.path()), ElementsAre("f"));
}

// Root passes these permission checks, hence runUnprivileged. ro is 0755, so nothing new can be
// created there. rw is 0777 and would let a file be replaced by rename, yet the read-only locked
// must still be refused at open, with its content kept.
TEST(WriteFileAtomic, ReadOnlyFileOrDirectoryIsNotReplaced) {
  ScratchDir dir;
  writeFile(dir / "ro/f", "old");
  writeFile(dir / "rw/locked", "old");
  fs::permissions(dir / "ro", fs::perms(0755));
  fs::permissions(dir / "rw", fs::perms(0777));
  fs::permissions(dir / "rw/locked", fs::perms(0444));
  const std::string outcome = test::runUnprivileged([&] {
    auto inReadOnlyDir = writeFileAtomic(dir / "ro/new", "x");
    auto lockedFile = writeFileAtomic(dir / "rw/locked", "x");
    return (inReadOnlyDir ? std::string("ok") : inReadOnlyDir.error().message) + "|" +
           (lockedFile ? std::string("ok") : lockedFile.error().message);
  });
  EXPECT_EQ(outcome, "open " + (dir / "ro/new").string() + ": permission denied|open " +
                         (dir / "rw/locked").string() + ": permission denied");
  EXPECT_EQ(readFile(dir / "rw/locked"), "old");
  EXPECT_THAT(namesIn(dir / "ro"), ElementsAre("f"));
  EXPECT_THAT(namesIn(dir / "rw"), ElementsAre("locked"));
}

}  // namespace
}  // namespace quorva::support
