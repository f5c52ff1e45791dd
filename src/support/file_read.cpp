/*
 * Reads files whole or line by line, retrying reads interrupted by signals and bounding what input
 * from outside may cost. readFile grows a buffer through readAll, while readRegularFile checks
 * type and size with fstat before reading in fixed chunks. Line reading runs through LineSplitter:
 * forEachLine feeds it whole text and visitLines feeds it read by read. Either way it must be
 * finished once the input ends, so that a last line with no newline is still delivered.
 */
#include "support/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "support/bytes.h"
#include "support/os_error.h"
#include "support/unique_fd.h"

namespace quorva::support {

namespace {

// Retries an open interrupted by a signal; a failure comes back as an empty UniqueFd.
UniqueFd openForReading(const std::filesystem::path& path, int flags) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | flags);
  } while (fd < 0 && errno == EINTR);
  return UniqueFd(fd);
}

// Splits text that arrives in pieces into lines, holding back an unfinished one.
class LineSplitter {
 public:
  // visit_ is only a reference, so the visitor must outlive the splitter.
  LineSplitter(std::size_t maxLineBytes, const LineVisitor& visit) : max_(maxLineBytes), visit_(visit) {}

  Result<> feed(std::string_view chunk) {
    while (!chunk.empty()) {
      const std::size_t lf = chunk.find('\n');
      // With no newline in the chunk the text is held back. The limit is checked on what is held,
      // so a line that never ends cannot grow without bound.
      if (lf == std::string_view::npos) {
        pending_.append(chunk);
        if (pending_.size() > max_) return tooLong();
        return {};
      }
      Result<> visited;
      // When nothing is held back, the line is passed straight out of the chunk without a copy;
      // otherwise the held start is joined to its end first.
      if (pending_.empty()) {
        visited = deliver(chunk.substr(0, lf));
      } else {
        pending_.append(chunk.substr(0, lf));
        visited = deliver(pending_);
        pending_.clear();
      }
      if (!visited) return visited;
      chunk.remove_prefix(lf + 1);
    }
    return {};
  }

  Result<> finish() {
    // Text ending in a newline leaves nothing held, so no empty last line is visited: "a\nb"
    // visits "a" then "b", while "a\n" visits only "a".
    if (pending_.empty()) return {};
    return deliver(pending_);
  }

 private:
  Result<> deliver(std::string_view line) {
    // Checked again here because a line passed straight from a chunk never went through pending_.
    if (line.size() > max_) return tooLong();
    return visit_(line);
  }
  static Result<> tooLong() { return fail("line too long"); }

  std::size_t max_;
  const LineVisitor& visit_;
  std::string pending_;
};

}  // namespace

Result<> readAll(int fd, const std::filesystem::path& path, std::string& out, std::size_t expectedSize) {
  std::size_t len = 0;
  int err = 0;
  bool end = false;
  // One byte over the expected size, so that an unchanged file ends in one pass.
  std::size_t want = std::max<std::size_t>(expectedSize + 1, 64 * 1024);
  while (!err && !end) {
    // The lambda fills a buffer of max(want, len) bytes from len onward and returns len, so the
    // string keeps only bytes actually read, including those read before an error.
    out.resize_and_overwrite(std::max(want, len), [&](char* p, std::size_t n) {
      while (len < n) {
        const ssize_t r = ::read(fd, p + len, n - len);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
          err = errno;
          break;
        }
        if (r == 0) {
          end = true;
          break;
        }
        len += static_cast<std::size_t>(r);
      }
      return len;
    });
    // Example: expectedSize 100 gives want 65536, and a 100-byte file returns 100 then 0 in the
    // first pass. A buffer that fills doubles, 65536 to 131072.
    want = len * 2;  // more than expected: the file grew, or its size was not known
  }
  if (err) return std::unexpected(osError("read", path, err));
  return {};
}

Result<std::string> readFile(const std::filesystem::path& path) {
  const UniqueFd fd = openForReading(path, 0);
  if (!fd) return std::unexpected(osError("open", path, errno));
  struct stat st;
  // Only a regular file's size is taken as a hint; anything else starts from readAll's 64 KiB
  // default.
  const std::size_t expected = ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) ? static_cast<std::size_t>(st.st_size) : 0;
  std::string data;
  if (auto read = readAll(fd.get(), path, data, expected); !read) return std::unexpected(read.error());
  return data;
}

Result<std::string> readRegularFile(const std::filesystem::path& path, std::size_t maxBytes) {
  // Non-blocking: opening a FIFO for reading would otherwise wait for a writer.
  const UniqueFd fd = openForReading(path, O_NONBLOCK);
  if (!fd) return std::unexpected(osError("open", path, errno));
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(osError("stat", path, errno));
  auto tooLarge = [&] { return fail("read " + path.string() + ": larger than " + formatByteSize(maxBytes)); };
  // A directory reads as readFile reports it; anything else is named for what it is not.
  if (S_ISDIR(st.st_mode)) return std::unexpected(osError("read", path, EISDIR));
  if (!S_ISREG(st.st_mode)) return fail("read " + path.string() + ": not a regular file");
  if (static_cast<std::uintmax_t>(st.st_size) > maxBytes) return tooLarge();
  // Read in pieces up to the limit: the file may grow, and some report no size.
  std::string data;
  char chunk[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(osError("read", path, errno));
    if (n == 0) return data;
    // Example: with maxBytes 100, a 120-byte file that grew after fstat fails on a first read of
    // 120, before anything is appended.
    if (data.size() + static_cast<std::size_t>(n) > maxBytes) return tooLarge();
    data.append(chunk, static_cast<std::size_t>(n));
  }
}

Result<> forEachLine(std::string_view text, std::size_t maxLineBytes, const LineVisitor& visit) {
  LineSplitter lines(maxLineBytes, visit);
  // A failed feed returns without finish, so the held part of the failing input is never visited.
  if (auto fed = lines.feed(text); !fed) return fed;
  return lines.finish();
}

namespace {

// Feeds what `fd` holds to `visit` line by line, failing past `maxFileBytes`.
Result<> visitLines(int fd, const std::filesystem::path& path, std::size_t maxLineBytes, std::size_t maxFileBytes,
                    const LineVisitor& visit) {
  LineSplitter lines(maxLineBytes, visit);
  const std::string context = "read " + path.string();
  std::size_t total = 0;
  char chunk[16 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(osError("read", path, errno));
    if (n == 0) break;
    std::size_t take = static_cast<std::size_t>(n);
    // Compared as a subtraction so that total + n cannot overflow when the limit is SIZE_MAX.
    // total never exceeds the limit, so the difference stays non-negative.
    const bool over = take > maxFileBytes - total;
    if (over) take = maxFileBytes - total;
    total += take;
    if (auto fed = lines.feed(std::string_view(chunk, take)); !fed) return wrap(context, fed.error());
    // What was cut short of the limit is not a line: it is left unvisited.
    if (over) return fail(context + ": larger than " + formatByteSize(maxFileBytes));
  }
  if (auto finished = lines.finish(); !finished) return wrap(context, finished.error());
  return {};
}

}  // namespace

Result<> forEachLine(const std::filesystem::path& path, std::size_t maxLineBytes, const LineVisitor& visit) {
  const UniqueFd fd = openForReading(path, O_NONBLOCK);
  if (!fd) return std::unexpected(osError("open", path, errno));
  // SIZE_MAX lifts the file limit: only the line limit applies, and no file type is checked.
  return visitLines(fd.get(), path, maxLineBytes, SIZE_MAX, visit);
}

Result<> forEachLineOfRegularFile(const std::filesystem::path& path, std::size_t maxLineBytes,
                                  std::size_t maxFileBytes, const LineVisitor& visit) {
  const UniqueFd fd = openForReading(path, O_NONBLOCK);
  if (!fd) return std::unexpected(osError("open", path, errno));
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(osError("stat", path, errno));
  // The type is tested on the open descriptor, so it describes the file actually read.
  if (S_ISDIR(st.st_mode)) return std::unexpected(osError("read", path, EISDIR));
  if (!S_ISREG(st.st_mode)) return fail("read " + path.string() + ": not a regular file");
  return visitLines(fd.get(), path, maxLineBytes, maxFileBytes, visit);
}

}  // namespace quorva::support
