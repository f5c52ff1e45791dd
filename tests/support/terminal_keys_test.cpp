// Single keys from a real pseudo-terminal: the mode while reading, the keys
// passed on, and the mode put back, also when an exception ends the process.

#include "support/terminal_keys.h"

#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace quorva::support {
namespace {

using namespace std::chrono_literals;

struct Pty {
  int master = -1;
  int slave = -1;
  Pty() {
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty");
  }
  ~Pty() {
    ::close(master);
    ::close(slave);
  }
  termios mode() const {
    termios t{};
    ::tcgetattr(slave, &t);
    return t;
  }
  void type(std::string_view text) const { ASSERT_EQ(::write(master, text.data(), text.size()), ssize_t(text.size())); }
};

bool sameMode(const termios& a, const termios& b) {
  return a.c_lflag == b.c_lflag && a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cc[VMIN] == b.c_cc[VMIN] &&
         a.c_cc[VTIME] == b.c_cc[VTIME];
}

TEST(TerminalKeys, ReadsSingleKeysWithoutEchoAndPutsTheModeBack) {
  Pty pty;
  const termios before = pty.mode();
  ASSERT_TRUE(before.c_lflag & ECHO);
  std::mutex mu;
  std::condition_variable cv;
  std::string got;
  {
    auto keys = TerminalKeys::start(pty.slave, [&](char k) {
      std::lock_guard lock(mu);
      got += k;
      cv.notify_all();
    });
    ASSERT_TRUE(keys) << keys.error().message;
    const termios reading = pty.mode();
    EXPECT_FALSE(reading.c_lflag & (ECHO | ICANON));
    EXPECT_TRUE(reading.c_lflag & ISIG);  // Ctrl-C still interrupts
    auto waitFor = [&](std::size_t n) {
      std::unique_lock lock(mu);
      return cv.wait_for(lock, 5s, [&] { return got.size() >= n; });
    };
    pty.type("p");
    ASSERT_TRUE(waitFor(1));  // no line end needed
    pty.type("\x1b[A");       // an arrow key: a sequence, not keys
    pty.type("\x1bp");        // Alt-p
    pty.type("e");
    ASSERT_TRUE(waitFor(2));
  }
  EXPECT_EQ(got, "pe");
  EXPECT_TRUE(sameMode(pty.mode(), before));
}

TEST(TerminalKeys, RefusesWhatIsNotATerminal) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  auto keys = TerminalKeys::start(fds[0], [](char) {});
  EXPECT_FALSE(keys);
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST(TerminalKeys, AnUncaughtExceptionPutsTheModeBackBeforeTheProcessEnds) {
  Pty pty;
  const termios before = pty.mode();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto keys = TerminalKeys::start(pty.slave, [](char) {});
    if (!keys) ::_exit(3);
    ::close(STDERR_FILENO);  // the runtime's "terminate called after …" is not for the test's log
    // On a thread of its own no handler of the test runner's can catch it.
    std::thread([] { throw std::runtime_error("escapes every handler"); }).join();
    ::_exit(4);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGABRT);
  EXPECT_TRUE(sameMode(pty.mode(), before));
}

}  // namespace
}  // namespace quorva::support
