#pragma once
// Owning a file descriptor, so that every way out of a function closes it once.

#include <string_view>
#include <utility>

namespace quorva::support {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) noexcept : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const noexcept { return fd_; }
  explicit operator bool() const noexcept { return fd_ >= 0; }

  // Gives the descriptor up without closing it.
  int release() noexcept { return std::exchange(fd_, -1); }
  // Closes the descriptor held, if any, and holds `fd` instead.
  void reset(int fd = -1) noexcept;
  // Closes now and returns close(2)'s errno, or 0: some file systems report a
  // failed write only here. The descriptor is given up either way.
  int close() noexcept;

 private:
  int fd_ = -1;
};

// Writes all of `data`, going on after short writes and interrupted calls;
// returns write(2)'s errno, or 0.
int writeAll(int fd, std::string_view data);

}  // namespace quorva::support
