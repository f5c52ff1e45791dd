#include "cmd/browser.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "support/os_error.h"

extern char** environ;

namespace quorva::cmd {

namespace {

#if defined(__APPLE__)
constexpr const char* kOpener = "open";
#else
constexpr const char* kOpener = "xdg-open";
#endif

// RAII for the spawn attribute objects, whose destroy calls must run on every path.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  bool actionsReady = false;
  bool attrReady = false;
  ~SpawnSetup() {
    if (actionsReady) posix_spawn_file_actions_destroy(&actions);
    if (attrReady) posix_spawnattr_destroy(&attr);
  }
};

// This process's environment less our own variables: the opener and the
// browser it starts need none of them, and must never receive a token handed
// to this process in QUORVA_TOKEN.
std::vector<char*> environmentForChild() {
  std::vector<char*> out;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    if (std::string_view(*entry).starts_with("QUORVA_")) continue;
    out.push_back(*entry);
  }
  out.push_back(nullptr);
  return out;
}

// Starts `program` with its streams on /dev/null; the caller reaps it.
Result<pid_t> spawnQuietly(const std::string& program, const std::string& argument) {
  SpawnSetup s;
  auto failWith = [&](int err) {
    return fail("start " + program + ": " + support::errnoText(err));
  };
  if (int err = posix_spawn_file_actions_init(&s.actions)) return failWith(err);
  s.actionsReady = true;
  for (int fd : {0, 1, 2}) {
    if (int err = posix_spawn_file_actions_addopen(&s.actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0))
      return failWith(err);
  }
  if (int err = posix_spawnattr_init(&s.attr)) return failWith(err);
  s.attrReady = true;
  // Long-running commands block SIGINT/SIGTERM in their threads to wait for
  // them on one thread; the opener must not inherit that mask.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&s.attr, &none);
  posix_spawnattr_setsigdefault(&s.attr, &defaults);
  if (int err = posix_spawnattr_setflags(&s.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF))
    return failWith(err);

  std::string prog = program;
  std::string arg = argument;
  char* argv[] = {prog.data(), arg.data(), nullptr};
  pid_t pid = 0;
  std::vector<char*> env = environmentForChild();
  if (int err = posix_spawnp(&pid, prog.c_str(), &s.actions, &s.attr, argv, env.data())) return failWith(err);
  return pid;
}

void reapInBackground(pid_t pid) {
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

// Long enough for an opener that finds nothing to open to say so, short
// enough not to hold up a command whose opener hands the page to a browser
// that keeps running.
constexpr auto kOpenerVerdictWait = std::chrono::milliseconds(1500);

}  // namespace

Result<> startDetached(const std::string& program, const std::string& argument) {
  auto pid = spawnQuietly(program, argument);
  if (!pid) return std::unexpected(pid.error());
  reapInBackground(*pid);
  return {};
}

Result<> startWatchingBriefly(const std::string& program, const std::string& argument,
                              std::chrono::milliseconds verdictWait) {
  auto pid = spawnQuietly(program, argument);
  if (!pid) return std::unexpected(pid.error());
  const auto deadline = std::chrono::steady_clock::now() + verdictWait;
  for (;;) {
    int status = 0;
    pid_t ended = waitpid(*pid, &status, WNOHANG);
    if (ended < 0 && errno == EINTR) continue;
    if (ended < 0) return {};  // reaped elsewhere: nothing more to learn
    if (ended == *pid) {
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
      if (WIFEXITED(status)) return fail(fmt::format("{} exited with status {}", program, WEXITSTATUS(status)));
      return fail(fmt::format("{} was ended by signal {}", program, WTERMSIG(status)));
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  reapInBackground(*pid);
  return {};
}

Result<> openBrowser(const std::string& url) { return startWatchingBriefly(kOpener, url, kOpenerVerdictWait); }

}  // namespace quorva::cmd
