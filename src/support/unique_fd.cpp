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

}  // namespace quorva::support
