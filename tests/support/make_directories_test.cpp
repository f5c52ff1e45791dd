/*
 * Checks makeDirectories: it creates every missing ancestor with the requested mode, either
 * exactly or reduced by the process umask. It leaves existing directories' modes alone and accepts
 * a trailing slash or "/.". When a file sits in the path, it fails with a message naming that
 * file.
 */
#include "support/make_directories.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/scratch.h"

namespace quorva::support {
namespace {

namespace fs = std::filesystem;

using test::modeOf;
using test::ScratchDir;

// Sets the process umask for one test and puts the old one back.
class WithUmask {
 public:
  // umask returns the previous mask, so one call both sets the new mask and saves the old one for
  // the destructor.
  explicit WithUmask(mode_t mask) : old_(::umask(mask)) {}
  ~WithUmask() { ::umask(old_); }

 private:
  mode_t old_;
};

TEST(MakeDirectories, CreatesMissingAncestorsWithTheModeAndUmaskAsAsked) {
  ScratchDir dir;
  // With mask 077, Umask::ignore must still give 0755, while Umask::apply gives 0755 & ~077 =
  // 0700.
  WithUmask mask(077);
  ASSERT_TRUE(makeDirectories(dir / "exact/a/b", fs::perms(0755), Umask::ignore));
  EXPECT_EQ(modeOf(dir / "exact"), 0755u);
  EXPECT_EQ(modeOf(dir / "exact/a/b"), 0755u);

  ASSERT_TRUE(makeDirectories(dir / "masked/a", fs::perms(0755), Umask::apply));
  EXPECT_EQ(modeOf(dir / "masked"), 0700u);
  EXPECT_EQ(modeOf(dir / "masked/a"), 0700u);
}

TEST(MakeDirectories, LeavesExistingDirectoriesAsTheyAre) {
  ScratchDir dir;
  fs::create_directory(dir / "old");
  fs::permissions(dir / "old", fs::perms(0750));
  // Asking for 0700 on an existing 0750 directory must succeed without changing it.
  ASSERT_TRUE(makeDirectories(dir / "old", fs::perms(0700), Umask::ignore));
  ASSERT_TRUE(makeDirectories(dir / "old/new/", fs::perms(0700), Umask::ignore));
  // "old/new/" and "old/new/." name the directory made just above, so both calls must succeed on
  // something that already exists.
  ASSERT_TRUE(makeDirectories(dir / "old/new/.", fs::perms(0700), Umask::ignore));
  EXPECT_EQ(modeOf(dir / "old"), 0750u);
  EXPECT_EQ(modeOf(dir / "old/new"), 0700u);
}

TEST(MakeDirectories, NamesTheFileInTheWay) {
  ScratchDir dir;
  test::writeFile(dir / "file", "x");
  for (const char* target : {"file", "file/a", "file/a/b"}) {
    SCOPED_TRACE(target);
    auto made = makeDirectories(dir / target, fs::perms(0755), Umask::apply);
    ASSERT_FALSE(made);
    // Whether the target is the file itself or lies below it, the message names the file in the
    // way.
    EXPECT_EQ(made.error().message, "mkdir " + (dir / "file").string() + ": not a directory");
  }
}

}  // namespace
}  // namespace quorva::support
