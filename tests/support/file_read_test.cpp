/*
 * Tests the file-reading helpers and the descriptor owner they use: readFile, readAll into a
 * reused buffer, forEachLine over a string or a file, forEachLineOfRegularFile, and UniqueFd. Each
 * test works in a ScratchDir. Failures are checked by kind and by exact message, which names the
 * step, open or read, then the path, then the reason.
 */
#include "support/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/scratch.h"
#include "support/unique_fd.h"

namespace quorva::support {
namespace {

namespace fs = std::filesystem;

using test::ScratchDir;

TEST(ReadFile, ReturnsEveryByte) {
  ScratchDir dir;
  // The length argument keeps the embedded zero byte; with the 0xFF byte it shows the content is
  // handled as bytes, not text.
  std::string content("a\0b\xFF", 4);
  content += std::string(200000, 'z');  // more than one read
  test::writeFile(dir / "f", content);
  auto got = support::readFile(dir / "f");
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, content);
}

TEST(ReadFile, FailuresSayWhatAndWhy) {
  ScratchDir dir;
  fs::create_directory(dir / "adir");
  auto missing = support::readFile(dir / "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ErrorKind::notFound);
  EXPECT_EQ(missing.error().message, "open " + (dir / "missing").string() + ": no such file or directory");

  // A directory can be opened for reading, so the failure comes at the read: the message says read
  // and the kind is other, not notFound.
  auto directory = support::readFile(dir / "adir");
  ASSERT_FALSE(directory);
  EXPECT_EQ(directory.error().kind, ErrorKind::other);
  EXPECT_EQ(directory.error().message, "read " + (dir / "adir").string() + ": is a directory");
}

// One buffer serves many files: each read replaces what the last one left,
// whether the size given is right, too small (the file grew) or unknown.
TEST(ReadAll, ReplacesTheBufferWhateverTheExpectedSize) {
  ScratchDir dir;
  const std::string big(300000, 'b');
  test::writeFile(dir / "big", big);
  test::writeFile(dir / "small", "abc");
  struct Case {
    const char* name;
    const char* file;
    std::size_t expected;
    std::string want;
  };
  // expected is only a hint: 0 means unknown, 10 is below the real 300000 bytes, and 100 is above
  // the real 3.
  const Case cases[] = {
      {"exact size", "big", big.size(), big},
      {"size unknown", "big", 0, big},
      {"grown since the size was taken", "big", 10, big},
      {"smaller file after a larger one", "small", 3, "abc"},
      {"shrunk since the size was taken", "small", 100, "abc"},
  };
  // The buffer starts with text of its own and is shared by all cases, so any bytes a read left
  // behind would show.
  std::string buffer = "left over";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const UniqueFd fd(::open((dir / c.file).c_str(), O_RDONLY));
    ASSERT_TRUE(fd);
    ASSERT_TRUE(readAll(fd.get(), dir / c.file, buffer, c.expected));
    EXPECT_EQ(buffer, c.want);
  }
}

// The visitor always succeeds, so any failure in the returned Result comes from forEachLine
// itself; lines visited before it are still returned.
std::vector<std::string> collect(std::string_view text, std::size_t max, Result<>* result = nullptr) {
  std::vector<std::string> lines;
  auto r = forEachLine(text, max, [&](std::string_view line) -> Result<> {
    lines.emplace_back(line);
    return {};
  });
  if (result) *result = r;
  return lines;
}

TEST(ForEachLine, SplitsAtLineFeedsUpToTheLimit) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t max;
    std::vector<std::string> want;
    bool ok;
  };
  // The limit counts a line's bytes without its line feed but with any carriage return: "12345"
  // passes a limit of 5, while 12345 and a carriage return, 6 bytes, does not.
  const Case cases[] = {
      {"empty", "", 10, {}, true},
      {"last line without a line feed", "a\nb", 10, {"a", "b"}, true},
      {"final line feed adds no line", "a\n", 10, {"a"}, true},
      {"blank lines kept", "\n\na", 10, {"", "", "a"}, true},
      {"carriage return left to the caller", "a\r\nb\r", 10, {"a\r", "b\r"}, true},
      {"line at the limit", "12345\nx", 5, {"12345", "x"}, true},
      {"carriage return counts toward the limit", "12345\r\nx", 5, {}, false},
      {"long line stops: nothing after it", "a\n123456\nb\n", 5, {"a"}, false},
      {"long last line without a line feed", "a\n123456", 5, {"a"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Result<> r;
    EXPECT_EQ(collect(c.text, c.max, &r), c.want);
    EXPECT_EQ(r.has_value(), c.ok);
    if (!c.ok) {
      // The string form's message has no path; the file form prefixes read and the path.
      EXPECT_EQ(r.error().message, "line too long");
    }
  }
}

// Lines that cross the reader's pieces arrive whole, and an overlong one is
// found without the whole file being held.
TEST(ForEachLine, FileLinesAcrossPiecesAndItsFailures) {
  ScratchDir dir;
  std::string text;
  std::vector<std::string> want;
  for (int i = 0; i < 3000; ++i) {
    // Line i is i % 37 x's and then i's digits, so lengths vary and all stay under the limit of
    // 100.
    want.push_back(std::string(static_cast<std::size_t>(i % 37), 'x') + std::to_string(i));
    text += want.back() + "\n";
  }
  test::writeFile(dir / "lines", text);
  std::vector<std::string> got;
  ASSERT_TRUE(forEachLine(dir / "lines", 100, [&](std::string_view line) -> Result<> {
    got.emplace_back(line);
    return {};
  }));
  EXPECT_EQ(got, want);

  test::writeFile(dir / "long", "ok\n" + std::string(100000, 'y'));
  auto visitNothing = [](std::string_view) -> Result<> { return {}; };
  auto tooLong = forEachLine(dir / "long", 1000, visitNothing);
  ASSERT_FALSE(tooLong);
  EXPECT_EQ(tooLong.error().message, "read " + (dir / "long").string() + ": line too long");

  auto stopped = forEachLine(dir / "lines", 100, [](std::string_view line) -> Result<> {
    return line == "x1" ? fail("bad line") : Result<>{};
  });
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().message, "read " + (dir / "lines").string() + ": bad line");

  auto missing = forEachLine(dir / "missing", 100, visitNothing);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ErrorKind::notFound);
  EXPECT_EQ(missing.error().message, "open " + (dir / "missing").string() + ": no such file or directory");

  // A FIFO with no writer reads as empty instead of blocking the caller.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  EXPECT_TRUE(forEachLine(dir / "fifo", 100, visitNothing));
}

TEST(ForEachLineOfRegularFile, ReadsRegularFilesWithinTheLimitOnly) {
  ScratchDir dir;
  std::vector<std::string> got;
  auto collect = [&](std::string_view line) -> Result<> {
    got.emplace_back(line);
    return {};
  };
  test::writeFile(dir / "ten", "1234\n6789\nabcd\n");
  // The file is 15 bytes, three lines of four characters and a line feed, so a size limit of
  // exactly 15 passes.
  ASSERT_TRUE(forEachLineOfRegularFile(dir / "ten", 100, 15, collect));
  EXPECT_EQ(got, (std::vector<std::string>{"1234", "6789", "abcd"}));

  // Over the limit: the whole lines within it are visited, the cut one is not.
  got.clear();
  // With 12 the first two lines end at byte 10 and the third is cut at byte 12.
  auto over = forEachLineOfRegularFile(dir / "ten", 100, 12, collect);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message, "read " + (dir / "ten").string() + ": larger than 12 B");
  EXPECT_EQ(got, (std::vector<std::string>{"1234", "6789"}));

  // Neither a FIFO nor a device is read, so neither can hang or flood the caller.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  fs::create_symlink("/dev/urandom", dir / "random");
  for (const fs::path& special : {dir / "fifo", dir / "random"}) {
    SCOPED_TRACE(special.string());
    // The 1 MiB limit is far above anything read here, so only the file type can cause the
    // failure.
    auto r = forEachLineOfRegularFile(special, 100, 1 << 20, collect);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "read " + special.string() + ": not a regular file");
  }
}

bool isOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(UniqueFd, ClosesExactlyOnceWhoeverHoldsItLast) {
  int raw = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(raw, 0);
  {
    UniqueFd a(raw);
    UniqueFd b(std::move(a));
    // A moved-from UniqueFd is empty, so only the last holder, c, closes raw when the scope ends.
    EXPECT_FALSE(a);
    EXPECT_EQ(b.get(), raw);
    UniqueFd c;
    c = std::move(b);
    EXPECT_TRUE(isOpen(raw));
  }
  EXPECT_FALSE(isOpen(raw));

  int first = ::open("/dev/null", O_RDONLY);
  UniqueFd held(first);
  int second = ::open("/dev/null", O_RDONLY);
  held.reset(second);
  EXPECT_FALSE(isOpen(first));
  EXPECT_TRUE(isOpen(second));
  EXPECT_EQ(held.close(), 0);
  EXPECT_FALSE(held);
  EXPECT_FALSE(isOpen(second));

  int kept = ::open("/dev/null", O_RDONLY);
  {
    UniqueFd released(kept);
    // release hands the descriptor back without closing it, so the destructor leaves it open and
    // the test closes it itself.
    EXPECT_EQ(released.release(), kept);
  }
  EXPECT_TRUE(isOpen(kept));
  ::close(kept);
}

}  // namespace
}  // namespace quorva::support
