#include "support/unique_fd.h"

#include <unistd.h>

#include <cerrno>

namespace quorva::support {

void UniqueFd::reset(int fd) noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

int UniqueFd::close() noexcept {
  // Not retried on EINTR: on Linux the descriptor is released all the same.
  const int rc = ::close(release());
  return rc == 0 ? 0 : errno;
}

int writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

}  // namespace quorva::support
