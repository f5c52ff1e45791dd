#include "support/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "support/bytes.h"
#include "support/os_error.h"

namespace quorva::support {

namespace {

// Reads from `fd` until its end, or until more than `maxBytes` arrived; closes it.
Result<std::string> readAll(int fd, const std::filesystem::path& path, std::size_t maxBytes) {
  std::string data;
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return std::unexpected(osError("read", path, err));
    }
    if (n == 0) break;
    data.append(buffer, static_cast<std::size_t>(n));
    if (data.size() > maxBytes) {
      ::close(fd);
      return std::unexpected(Error{"read " + path.string() + ": larger than " + formatByteSize(maxBytes)});
    }
  }
  ::close(fd);
  return data;
}

}  // namespace

Result<std::string> readFile(const std::filesystem::path& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(osError("open", path, errno));
  return readAll(fd, path, std::string().max_size());
}

Result<std::string> readRegularFile(const std::filesystem::path& path, std::size_t maxBytes) {
  int fd;
  do {
    // Non-blocking: opening a FIFO for reading would otherwise wait for a writer.
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(osError("open", path, errno));
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return std::unexpected(osError("stat", path, err));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::unexpected(Error{"read " + path.string() + ": not a regular file"});
  }
  if (static_cast<std::uintmax_t>(st.st_size) > maxBytes) {
    ::close(fd);
    return std::unexpected(Error{"read " + path.string() + ": larger than " + formatByteSize(maxBytes)});
  }
  return readAll(fd, path, maxBytes);
}

}  // namespace quorva::support
