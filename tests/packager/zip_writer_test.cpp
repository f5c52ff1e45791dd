/*
 * Drives ZipWriter directly on a file descriptor: each add() pulls an entry's bytes from a
 * ZipReadFn, and finish() completes the archive. fromString adapts a string to that read callback,
 * File owns a descriptor for the length of a test, and the results are checked with the readers in
 * zip_reader.h.
 */
#include "packager/zip_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include "packager/zip_reader.h"

namespace quorva::packager {
namespace {

using namespace test;

// Each call copies at most cap bytes from the current offset and returns 0 once the string is used
// up. The offset lives in a shared_ptr so every copy of the callable shares it; content is
// captured by reference, so the string must outlive the returned function.
ZipReadFn fromString(const std::string& content) {
  auto pos = std::make_shared<std::size_t>(0);
  return [&content, pos](unsigned char* buf, std::size_t cap) -> Result<std::size_t> {
    std::size_t n = std::min(cap, content.size() - *pos);
    std::memcpy(buf, content.data() + *pos, n);
    *pos += n;
    return n;
  };
}

class File {
 public:
  // O_TRUNC empties any earlier file; a failed open leaves fd_ negative, and the destructor then
  // skips the close.
  explicit File(const fs::path& path) : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)) {}
  ~File() {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd() const { return fd_; }

 private:
  int fd_;
};

TEST(ZipWriter, MoreThan65534EntriesGetAZip64EndRecord) {
  // The classic end record counts entries in 16 bits; past that only the
  // ZIP64 end record can say how many there are.
  ScratchDir dir;
  const fs::path path = dir / "many.zip";
  constexpr int kEntries = 70000;
  {
    File f(path);
    ZipWriter zip(f.fd(), path.string());
    const std::string empty;
    for (int i = 0; i < kEntries; ++i) ASSERT_TRUE(zip.add("f" + std::to_string(i) + ".css", fromString(empty)));
    const std::string last = "last one";
    // A non-empty entry after 70000 empty ones checks that its data is still found at the right
    // offset.
    ASSERT_TRUE(zip.add("z.css", fromString(last)));
    ASSERT_TRUE(zip.finish());
  }
  auto entries = readArchive(path);
  ASSERT_EQ(entries.size(), kEntries + 1u);
  EXPECT_EQ(entries.back().name, "z.css");
  EXPECT_EQ(entries.back().content, "last one");
  ToolRun test = runTool("unzip -tq " + shellQuote(path.string()));
  EXPECT_EQ(test.status, 0) << test.output;
}

TEST(ZipWriter, ReadErrorIsReturnedAsIs) {
  ScratchDir dir;
  File f(dir / "a.zip");
  ZipWriter zip(f.fd(), "a.zip");
  auto r = zip.add("a.css", [](unsigned char*, std::size_t) -> Result<std::size_t> { return fail("read a.css: boom"); });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "read a.css: boom");
  EXPECT_FALSE(zip.finish()) << "a failed archive must not be finished as if whole";
}

TEST(ZipWriter, WriteErrorNamesTheArchive) {
  ScratchDir dir;
  // Read-only descriptor: every write fails.
  writeFile(dir / "ro.zip", "");
  int fd = ::open((dir / "ro.zip").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  {
    ZipWriter zip(fd, "ro.zip");
    // 3 MiB of random bytes makes the writer write during add(), not only at finish().
    const std::string big = randomBytes(3 << 20, 3);
    auto r = zip.add("big.png", fromString(big));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "write ro.zip: bad file descriptor");
  }
  ::close(fd);
}

}  // namespace
}  // namespace quorva::packager
