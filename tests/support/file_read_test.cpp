#include "support/file_read.h"

#include <gtest/gtest.h>

#include "support/scratch.h"

namespace quorva::support {
namespace {

namespace fs = std::filesystem;

using test::ScratchDir;

TEST(ReadFile, ReturnsEveryByte) {
  ScratchDir dir;
  std::string content("a\0b\xFF", 4);
  content += std::string(200000, 'z');  // more than one read
  test::writeFile(dir / "f", content);
  auto got = readFile(dir / "f");
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, content);
}

TEST(ReadFile, FailuresSayWhatAndWhy) {
  ScratchDir dir;
  fs::create_directory(dir / "adir");
  auto missing = readFile(dir / "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ErrorKind::notFound);
  EXPECT_EQ(missing.error().message, "open " + (dir / "missing").string() + ": no such file or directory");

  auto directory = readFile(dir / "adir");
  ASSERT_FALSE(directory);
  EXPECT_EQ(directory.error().kind, ErrorKind::other);
  EXPECT_EQ(directory.error().message, "read " + (dir / "adir").string() + ": is a directory");
}

}  // namespace
}  // namespace quorva::support
