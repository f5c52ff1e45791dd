#include "support/terminal_keys.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <exception>
#include <mutex>
#include <thread>

#include "support/os_error.h"
#include "support/unique_fd.h"

namespace quorva::support {

namespace {

// The one terminal whose mode this process changed, for the terminate handler,
// which runs where no destructor will. A process reads keys from one terminal.
struct Changed {
  std::atomic<bool> active{false};
  int fd = -1;
  termios saved{};
};
Changed changed;

std::terminate_handler previousTerminate = nullptr;

void putBack() noexcept {
  if (changed.active.exchange(false)) ::tcsetattr(changed.fd, TCSANOW, &changed.saved);
}

[[noreturn]] void restoreThenTerminate() {
  putBack();
  if (previousTerminate) previousTerminate();
  std::abort();
}

}  // namespace

struct TerminalKeys::State {
  int fd = -1;
  UniqueFd wake;
  KeyFunc onKey;
  std::thread reader;

  void read() {
    for (;;) {
      pollfd fds[2] = {{fd, POLLIN, 0}, {wake.get(), POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents & POLLIN) return;
      // The terminal hung up, or stopped being readable: there is nothing more to read.
      if (!(fds[0].revents & POLLIN)) return;
      char keys[64];
      const ssize_t n = ::read(fd, keys, sizeof keys);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) return;
      // A key that sends a sequence sends it whole at once, so it arrives within one read.
      for (ssize_t i = 0; i < n;) {
        if (keys[i] != '\x1b') {
          onKey(keys[i++]);
          continue;
        }
        if (++i < n && (keys[i] == '[' || keys[i] == 'O')) {
          // A control sequence: parameter and intermediate bytes up to a final one in @ to ~.
          while (++i < n && !(keys[i] >= '@' && keys[i] <= '~')) {
          }
        }
        ++i;  // the final byte, or the key Alt came with
      }
    }
  }
};

Result<std::unique_ptr<TerminalKeys>> TerminalKeys::start(int fd, KeyFunc onKey) {
  termios saved;
  if (::tcgetattr(fd, &saved) != 0) return fail("terminal: " + errnoText(errno));
  // Only the controlling terminal has a foreground; a background job that
  // changed its mode would be stopped by SIGTTOU.
  if (const pid_t foreground = ::tcgetpgrp(fd); foreground >= 0 && foreground != ::getpgrp()) {
    return fail("terminal: this process runs in the background");
  }
  UniqueFd wake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  if (!wake) return fail("eventfd: " + errnoText(errno));

  static std::once_flag handlerInstalled;
  std::call_once(handlerInstalled, [] { previousTerminate = std::set_terminate(restoreThenTerminate); });
  termios keys = saved;
  keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  keys.c_cc[VMIN] = 1;
  keys.c_cc[VTIME] = 0;
  changed.fd = fd;
  changed.saved = saved;
  changed.active = true;
  if (::tcsetattr(fd, TCSANOW, &keys) != 0) {
    const int err = errno;
    changed.active = false;
    return fail("terminal: " + errnoText(err));
  }
  auto state = std::make_unique<State>();
  state->fd = fd;
  state->wake = std::move(wake);
  state->onKey = std::move(onKey);
  std::unique_ptr<TerminalKeys> keysReader(new TerminalKeys(std::move(state)));
  State* s = keysReader->state_.get();
  s->reader = std::thread([s] { s->read(); });
  return keysReader;
}

TerminalKeys::TerminalKeys(std::unique_ptr<State> state) : state_(std::move(state)) {}

TerminalKeys::~TerminalKeys() {
  const std::uint64_t one = 1;
  (void)!::write(state_->wake.get(), &one, sizeof one);
  if (state_->reader.joinable()) state_->reader.join();
  restore();
}

void TerminalKeys::restore() { putBack(); }

}  // namespace quorva::support
