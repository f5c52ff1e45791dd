/*
 * Test helpers that run the program in one of two ways. TestEnv::run calls it in process, with a
 * cmd::Context whose environment, home, clock and browser are faked. runBinary, runProgram and
 * runPython run a separate program; all three end in run, which spawns it on pipes in its own
 * process group, feeds its input, and collects both outputs with poll until they close or a
 * deadline passes. Process and TerminalProcess keep a child running while a test talks to it. A
 * reader thread fills output buffers under a mutex and notifies a condition variable that the wait
 * and waitFor calls block on; TerminalProcess places the child on a pseudo-terminal instead of
 * pipes. The file also holds tree snapshots, a minimal theme writer, Python-based TOML and JSON
 * readers, and a plain HTTP GET.
 */
#include "testkit/testkit.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "cmd/commands.h"
#include "cmd/context.h"

extern char** environ;

namespace quorva::testkit {

std::map<std::string, std::string> snapshotTree(const fs::path& root) {
  std::map<std::string, std::string> out;
  // Keys are paths relative to root, so two snapshots compare with ==. A directory shows as <dir>,
  // and anything else shows as its contents.
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string rel = fs::relative(entry.path(), root).string();
    out[rel] = entry.is_directory() ? "<dir>" : readFile(entry.path());
  }
  return out;
}

// Returns the number of bytes written; leaving out theme.json, for example, lowers the total by
// its 40 bytes. Names in leaveOut that are not in the table are ignored.
std::uint64_t writeCleanTheme(const fs::path& dir, const std::vector<std::string>& leaveOut) {
  const std::pair<std::string, std::string> files[] = {
      {"layout/theme.liquid", "<html>{{ content_for_layout }}</html>\n"},
      {"templates/index.liquid", "{% section 'main' %}\n"},
      {"config/settings_schema.json", "[]\n"},
      {"templates/product.liquid", "x"},
      {"templates/collection.liquid", "x"},
      {"templates/cart.liquid", "x"},
      {"templates/404.liquid", "x"},
      {"templates/search.liquid", "x"},
      {"sections/header.liquid", "x"},
      {"sections/footer.liquid", "x"},
      {"locales/en.json", "{}"},
      {"theme.json", R"({"name": "My Theme", "version": "1.0.0"})"},
  };
  std::uint64_t total = 0;
  for (const auto& [rel, content] : files) {
    // Matching is by exact relative path.
    if (std::find(leaveOut.begin(), leaveOut.end(), rel) != leaveOut.end()) continue;
    writeFile(dir / rel, content);
    total += content.size();
  }
  return total;
}

// The clock is fixed, so output that includes the current time is the same on every run.
TestEnv::TestEnv()
    : home(dir / "home"), cwd(dir / "work"), now(std::chrono::sys_days{std::chrono::year{2026} / 1 / 15} + std::chrono::hours{14}) {
  fs::create_directories(home);
  fs::create_directories(cwd);
}

// Each call gets fresh in-memory streams and reads stdinText anew, so calls do not share output or
// input.
RunResult TestEnv::run(std::vector<std::string> args) {
  std::ostringstream out, err;
  std::istringstream in(stdinText);
  // The lock serializes appends to openedURLs in case openBrowser is called from more than one
  // thread.
  std::mutex urlMutex;
  cmd::Context ctx{
      .out = out,
      .err = err,
      .in = in,
      .getenv = [this](std::string_view name) -> std::optional<std::string> {
        // HOME always comes from the test's home directory, whatever env holds. Other names are
        // looked up only in env, never in the real environment.
        if (name == "HOME") return home.string();
        auto it = env.find(std::string(name));
        if (it == env.end()) return std::nullopt;
        return it->second;
      },
      .homeDir = [this]() -> Result<fs::path> { return home; },
      .cwd = cwd,
      .now = [this] { return now; },
      .openBrowser = [this, &urlMutex](const std::string& url) -> Result<> {
        {
          std::lock_guard lock(urlMutex);
          openedURLs.push_back(url);
        }
        // The URL is recorded before the failure is returned, so a test can see which URL a failed
        // open was asked for. onOpenBrowser runs only when opening succeeds.
        if (browserFails) return fail("exec: \"xdg-open\": executable file not found in $PATH");
        if (onOpenBrowser) onOpenBrowser(url);
        return {};
      },
      .loginTimeout = loginTimeout,
      .requestTimeout = requestTimeout,
      .terminalIn = terminalIn,
      .terminalOut = terminalOut,
  };
  RunResult r;
  r.status = cmd::Execute(ctx, args);
  r.out = out.str();
  r.err = err.str();
  return r;
}

// QUORVA_BINARY must be defined when this file is compiled.
std::string binaryPath() { return QUORVA_BINARY; }

namespace {
// Keeps the existing status flags and adds O_NONBLOCK, so reads and writes in run return EAGAIN
// instead of waiting.
void setNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }
}  // namespace

RunResult runBinary(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                    const fs::path& cwd, const std::string& stdinText, std::chrono::seconds timeout) {
  return runProgram(binaryPath(), args, env, cwd, stdinText, timeout);
}

namespace {
RunResult run(const fs::path& program, const std::vector<std::string>& args,
              const std::map<std::string, std::string>& env, const fs::path& cwd, const RunOptions& options);
}  // namespace

RunResult runBinary(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                    const fs::path& cwd, const RunOptions& options) {
  return run(binaryPath(), args, env, cwd, options);
}

// python3 is found through /usr/bin/env on the caller's PATH, falling back to /usr/bin:/bin when
// PATH is unset. No other variables are passed to it.
RunResult runPython(const std::string& script, const std::vector<std::string>& args) {
  std::vector<std::string> argv{"python3", "-c", script};
  argv.insert(argv.end(), args.begin(), args.end());
  const char* path = std::getenv("PATH");
  return runProgram("/usr/bin/env", argv, {{"PATH", path ? path : "/usr/bin:/bin"}}, fs::current_path());
}

namespace {
std::string pythonOrThrow(const std::string& script, const fs::path& file) {
  RunResult r = runPython(script, {file.string()});
  // A non-zero exit becomes an exception that carries Python's stderr, so a file Python rejects
  // fails the test with Python's reason.
  if (r.status != 0) throw std::runtime_error("python3 refused " + file.string() + ": " + r.err);
  return r.out;
}
}  // namespace

// Reads the file with Python's tomllib and prints it as JSON, giving tests a second reader to
// compare written TOML against.
std::string tomllibAsJSON(const fs::path& path) {
  return pythonOrThrow("import json, sys, tomllib\n"
                       "with open(sys.argv[1], 'rb') as f: print(json.dumps(tomllib.load(f)))",
                       path);
}

std::string pythonJSON(const fs::path& path) {
  return pythonOrThrow("import json, sys\n"
                       "with open(sys.argv[1], 'rb') as f: print(json.dumps(json.load(f)))",
                       path);
}

RunResult runProgram(const fs::path& program, const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& env, const fs::path& cwd, const std::string& stdinText,
                     std::chrono::seconds timeout) {
  // No file size limit is set on this path, so startChild uses posix_spawn.
  return run(program, args, env, cwd, RunOptions{.stdinText = stdinText, .timeout = timeout});
}

namespace {

// posix_spawn cannot set a resource limit in the child alone, so a run with
// one forks and sets it between fork and exec (only async-signal-safe calls
// there: the test process has threads). Returns the child's pid, or an errno.
std::pair<pid_t, int> startChild(char* const* argv, char* const* envp, const fs::path& cwd, int in, int out, int err,
                                 const RunOptions& options) {
  // Taking the fork path means that a failed setup or exec shows up as exit status 127 from the
  // child, not as an errno from this function.
  if (options.fileSizeLimit) {
    const rlim_t limit = static_cast<rlim_t>(*options.fileSizeLimit);
    const pid_t pid = fork();
    if (pid < 0) return {0, errno};
    if (pid == 0) {
      // Both child and parent call setpgid, so the group exists whichever of them runs first, and
      // a kill of the group right after the fork still reaches the child.
      setpgid(0, 0);
      if (dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || chdir(cwd.c_str()) != 0) _exit(127);
      const rlimit fsize{limit, limit};
      if (setrlimit(RLIMIT_FSIZE, &fsize) != 0) _exit(127);
      // With SIGXFSZ ignored, a write past the limit fails with EFBIG and the program can report
      // it, instead of being killed by the signal.
      signal(SIGXFSZ, SIG_IGN);
      execve(argv[0], argv, envp);
      _exit(127);
    }
    setpgid(pid, 0);
    return {pid, 0};
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in, 0);
  posix_spawn_file_actions_adddup2(&actions, out, 1);
  posix_spawn_file_actions_adddup2(&actions, err, 2);
  // addchdir_np is a glibc extension that changes directory in the child before exec.
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Its own process group, so a timeout can end it together with anything it started.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  // Process group 0 means a new group whose id is the child's pid, which is what kill(-pid) in run
  // relies on.
  posix_spawnattr_setpgroup(&attr, 0);
  pid_t pid = 0;
  // posix_spawn returns its error number directly instead of setting errno.
  int rc = posix_spawn(&pid, argv[0], &actions, &attr, argv, envp);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  return {pid, rc};
}

// execve's argv and envp, holding the strings they point into.
struct ExecLine {
  // argv and envp point into the buffers of args and env, so neither string vector may change
  // after construction, and an ExecLine must outlive the spawn that uses it.
  std::vector<std::string> args, env;
  std::vector<char*> argv, envp;
  ExecLine(const fs::path& program, const std::vector<std::string>& arguments,
           const std::map<std::string, std::string>& environment) {
    args.push_back(program.string());
    args.insert(args.end(), arguments.begin(), arguments.end());
    // The child gets only these variables, in the map's name order, and inherits nothing else.
    for (const auto& [k, v] : environment) env.push_back(k + "=" + v);
    for (auto& a : args) argv.push_back(a.data());
    // execve needs both arrays to end in a null pointer.
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
  }
};

struct Spawned {
  pid_t pid;
  int inPipe[2];   // [1] is ours
  int outPipe[2];  // [0] is ours
  int errPipe[2];  // [0] is ours
};

// Starts `program` in `cwd` with exactly `env`, its standard streams on pipes,
// in a process group of its own so it can be ended with anything it started.
Spawned spawnWithPipes(const fs::path& program, const std::vector<std::string>& args,
                       const std::map<std::string, std::string>& env, const fs::path& cwd,
                       const RunOptions& options = {}) {
  Spawned sp{};
  int (&inPipe)[2] = sp.inPipe;
  int (&outPipe)[2] = sp.outPipe;
  int (&errPipe)[2] = sp.errPipe;
  // O_CLOEXEC keeps these pipes out of the child past exec. dup2 onto 0, 1 and 2 clears the flag
  // on the copies, so only the standard streams survive.
  if (pipe2(inPipe, O_CLOEXEC) || pipe2(outPipe, O_CLOEXEC) || pipe2(errPipe, O_CLOEXEC))
    throw std::runtime_error("pipe failed");

  ExecLine line(program, args, env);
  std::vector<char*>& argv = line.argv;
  std::vector<char*>& envp = line.envp;

  auto [pid, rc] = startChild(argv.data(), envp.data(), cwd, inPipe[0], outPipe[1], errPipe[1], options);
  sp.pid = pid;
  // The parent closes the child's ends, so that reading outPipe[0] and errPipe[0] sees end of file
  // once every process holding the write ends has closed them.
  close(inPipe[0]);
  close(outPipe[1]);
  close(errPipe[1]);
  // On failure the parent's own ends are closed too, so a throw leaks none of the six descriptors.
  if (rc != 0) {
    close(inPipe[1]);
    close(outPipe[0]);
    close(errPipe[0]);
    throw std::runtime_error(std::string("spawn failed: ") + std::strerror(rc));
  }
  return sp;
}

RunResult run(const fs::path& program, const std::vector<std::string>& args,
              const std::map<std::string, std::string>& env, const fs::path& cwd, const RunOptions& options) {
  const std::string& stdinText = options.stdinText;
  const std::chrono::seconds timeout = options.timeout;
  auto [pid, inPipe, outPipe, errPipe] = spawnWithPipes(program, args, env, cwd, options);
  // This disposition is process-wide. A child that closes its input early makes write fail with
  // EPIPE, instead of killing the test process.
  signal(SIGPIPE, SIG_IGN);
  setNonBlocking(inPipe[1]);
  setNonBlocking(outPipe[0]);
  setNonBlocking(errPipe[0]);
  RunResult r;
  size_t written = 0;
  int inFd = inPipe[1];
  // With no input, stdin is closed at once, so the child sees end of input straight away.
  if (stdinText.empty()) {
    close(inFd);
    inFd = -1;
  }
  auto deadline = std::chrono::steady_clock::now() + timeout;
  bool outOpen = true, errOpen = true, timedOut = false;
  char buf[65536];
  // The loop ends when both outputs reach end of file, which can come after the child exits if
  // something it started still holds them.
  while (outOpen || errOpen) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timedOut = true;
      break;
    }
    pollfd fds[3];
    int n = 0;
    int outIdx = -1, errIdx = -1, inIdx = -1;
    if (outOpen) { fds[n] = {outPipe[0], POLLIN, 0}; outIdx = n++; }
    if (errOpen) { fds[n] = {errPipe[0], POLLIN, 0}; errIdx = n++; }
    if (inFd >= 0) { fds[n] = {inFd, POLLOUT, 0}; inIdx = n++; }
    // Each wait is capped at 1000 ms, so the deadline is checked at least once a second; with 2500
    // ms left, poll waits 1000.
    int pr = poll(fds, n, static_cast<int>(std::min<long long>(left.count(), 1000)));
    // An error other than EINTR ends the loop without marking a timeout.
    if (pr < 0 && errno != EINTR) break;
    auto drain = [&](int idx, int fd, std::string& into, bool& open) {
      // POLLHUP and POLLERR also lead to a read, because only the read's 0 or error marks the
      // stream closed.
      if (idx < 0 || !(fds[idx].revents & (POLLIN | POLLHUP | POLLERR))) return;
      // A read of 0 means end of file, and an error other than EAGAIN or EINTR also closes the
      // stream. A would-block leaves it open.
      ssize_t got = read(fd, buf, sizeof buf);
      if (got > 0) into.append(buf, static_cast<size_t>(got));
      else if (got == 0 || (errno != EAGAIN && errno != EINTR)) open = false;
    };
    drain(outIdx, outPipe[0], r.out, outOpen);
    drain(errIdx, errPipe[0], r.err, errOpen);
    if (inIdx >= 0 && (fds[inIdx].revents & (POLLOUT | POLLERR | POLLHUP))) {
      // Input is written in pieces as the pipe accepts it, resuming at written.
      ssize_t put = write(inFd, stdinText.data() + written, stdinText.size() - written);
      if (put > 0) written += static_cast<size_t>(put);
      // An error other than EAGAIN (EPIPE when the child closed its input, say) gives up the rest
      // of the input by marking it all written.
      if (put < 0 && errno != EAGAIN) written = stdinText.size();
      // Closing after the last byte lets the child see end of input.
      if (written >= stdinText.size()) {
        close(inFd);
        inFd = -1;
      }
    }
  }
  // Stdin is still open here if the loop ended before all input was written.
  if (inFd >= 0) close(inFd);
  close(outPipe[0]);
  close(errPipe[0]);
  // The negative pid ends the whole group, including anything the program started.
  if (timedOut) kill(-pid, SIGKILL);
  int status = 0;
  // waitpid always runs, after a kill too, so the child is reaped; it is retried when a signal
  // interrupts it.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (timedOut) {
    // -2 marks a timeout. A child ended by a signal reports 128 plus the signal number, so SIGKILL
    // (9) gives 137.
    r.status = -2;
    r.err += "\n[testkit: killed after timeout]\n";
  } else if (WIFEXITED(status)) {
    r.status = WEXITSTATUS(status);
  } else {
    r.status = 128 + WTERMSIG(status);
  }
  return r;
}

}  // namespace

// Shared by a Process and its reader thread. mu guards out, err and status, and changed is
// notified after each change to them. pid and inFd are set before the thread starts and are not
// changed after.
struct Process::State {
  pid_t pid = -1;
  int inFd = -1;
  std::thread reader;
  mutable std::mutex mu;
  mutable std::condition_variable changed;
  std::string out, err;
  std::optional<int> status;

  // The member pointer chooses which stream to search, so one routine serves both waitForOut and
  // waitForErr.
  bool waitFor(std::string State::*stream, std::string_view text, std::chrono::milliseconds limit) const;
};

bool Process::State::waitFor(std::string State::*stream, std::string_view text,
                             std::chrono::milliseconds limit) const {
  std::unique_lock lock(mu);
  // The predicate is checked before any waiting, so text already in the buffer returns true at
  // once. The result is false only if the limit passes without a match.
  return changed.wait_for(lock, limit, [&] { return (this->*stream).find(text) != std::string::npos; });
}

Process::Process(const fs::path& program, const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& env, const fs::path& cwd, const RunOptions& options)
    : state_(std::make_unique<State>()) {
  // Only the file size limit is taken from options; input goes through writeInput instead.
  const Spawned sp = spawnWithPipes(program, args, env, cwd, RunOptions{.fileSizeLimit = options.fileSizeLimit});
  state_->pid = sp.pid;
  const int (&inPipe)[2] = sp.inPipe;
  const int (&outPipe)[2] = sp.outPipe;
  const int (&errPipe)[2] = sp.errPipe;
  ::signal(SIGPIPE, SIG_IGN);
  state_->inFd = inPipe[1];
  // The raw State pointer stays valid because the destructor joins this thread before state_ is
  // destroyed.
  state_->reader = std::thread([s = state_.get(), outFd = outPipe[0], errFd = errPipe[0]] {
    bool outOpen = true, errOpen = true;
    char buf[65536];
    while (outOpen || errOpen) {
      // A descriptor of -1 makes poll skip a stream that has already closed, and the timeout of -1
      // waits without limit.
      pollfd fds[2] = {{outOpen ? outFd : -1, POLLIN, 0}, {errOpen ? errFd : -1, POLLIN, 0}};
      if (poll(fds, 2, -1) < 0 && errno != EINTR) break;
      auto drain = [&](const pollfd& p, std::string State::*into, bool& open) {
        if (p.fd < 0 || !(p.revents & (POLLIN | POLLHUP | POLLERR))) return;
        ssize_t got = read(p.fd, buf, sizeof buf);
        // Any read error other than EINTR, like a read of 0, marks the stream closed, and waiters
        // are notified either way.
        if (got < 0 && errno == EINTR) return;
        std::lock_guard lock(s->mu);
        if (got > 0) s->*into += std::string_view(buf, static_cast<size_t>(got));
        else open = false;
        s->changed.notify_all();
      };
      drain(fds[0], &State::out, outOpen);
      drain(fds[1], &State::err, errOpen);
    }
    close(outFd);
    close(errFd);
    int status = 0;
    // The status is stored only after both outputs have reached end of file, so once wait returns
    // a value, out and err are complete.
    while (waitpid(s->pid, &status, 0) < 0 && errno == EINTR) {
    }
    std::lock_guard lock(s->mu);
    s->status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    s->changed.notify_all();
  });
}

// If the child is still running, the kill makes the outputs close, so the join below does not wait
// forever. Closing stdin ends input for a child that is still reading.
Process::~Process() {
  bool running;
  {
    std::lock_guard lock(state_->mu);
    running = !state_->status;
  }
  // Anything it started (a browser opener, say) shares its group.
  if (running) kill(-state_->pid, SIGKILL);
  if (state_->inFd >= 0) close(state_->inFd);
  state_->reader.join();
}

std::string Process::out() const {
  std::lock_guard lock(state_->mu);
  return state_->out;
}

std::string Process::err() const {
  std::lock_guard lock(state_->mu);
  return state_->err;
}

bool Process::waitForOut(std::string_view text, std::chrono::milliseconds limit) const {
  return state_->waitFor(&State::out, text, limit);
}

bool Process::waitForErr(std::string_view text, std::chrono::milliseconds limit) const {
  return state_->waitFor(&State::err, text, limit);
}

// Blocks until all text is written. It returns quietly on an error, such as EPIPE after the child
// closed its input, so the rest of the text is dropped.
void Process::writeInput(std::string_view text) {
  while (!text.empty()) {
    ssize_t put = write(state_->inFd, text.data(), text.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    text.remove_prefix(static_cast<size_t>(put));
  }
}

// Only the child itself is signalled, not its process group, unlike the kill in the destructor.
void Process::signal(int sig) { kill(state_->pid, sig); }

// Returns nothing if the child is still running when the limit passes.
std::optional<int> Process::wait(std::chrono::milliseconds limit) {
  std::unique_lock lock(state_->mu);
  state_->changed.wait_for(lock, limit, [&] { return state_->status.has_value(); });
  return state_->status;
}

// stopping is set only by the destructor and is the one thing that ends the reader loop. mu guards
// out and status.
struct TerminalProcess::State {
  pid_t pid = -1;
  int master = -1;
  int slave = -1;  // kept open, so the terminal and its mode outlive the program
  std::atomic<bool> stopping{false};
  std::thread reader;
  mutable std::mutex mu;
  mutable std::condition_variable changed;
  std::string out;
  std::optional<int> status;
};

TerminalProcess::TerminalProcess(const fs::path& program, const std::vector<std::string>& args,
                                 const std::map<std::string, std::string>& env, const fs::path& cwd)
    : state_(std::make_unique<State>()) {
  if (::openpty(&state_->master, &state_->slave, nullptr, nullptr, nullptr) != 0)
    throw std::runtime_error(std::string("openpty: ") + std::strerror(errno));
  // The exec line is built before fork, so the child needs no allocation before execve.
  ExecLine line(program, args, env);
  std::vector<char*>& argv = line.argv;
  std::vector<char*>& envp = line.envp;
  const int slave = state_->slave;
  const int master = state_->master;
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  if (pid == 0) {
    // Only async-signal-safe calls from here on: the test runner has threads.
    sigset_t none;
    sigemptyset(&none);
    // fork copies the parent thread's signal mask, and execve keeps it, so it is cleared for the
    // program.
    sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    // setsid makes the child the leader of a new session and process group, which kill(-pid)
    // relies on. TIOCSCTTY then makes the pseudo-terminal its controlling terminal. Failure here
    // exits with 126, apart from 127 for the steps below.
    if (setsid() < 0 || ioctl(slave, TIOCSCTTY, 0) != 0) _exit(126);
    if (dup2(slave, 0) < 0 || dup2(slave, 1) < 0 || dup2(slave, 2) < 0 || chdir(cwd.c_str()) != 0) _exit(127);
    close(master);
    // If openpty returned a descriptor of 2 or less, it is now one of the standard streams and
    // must stay open.
    if (slave > 2) close(slave);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  state_->pid = pid;
  // The reader polls every 50 ms. It reads output while there is any and looks for the child's
  // exit only when there is none, so buffered output is usually read before the status is set. It
  // keeps going after the exit until stopping is set.
  state_->reader = std::thread([s = state_.get()] {
    char buf[65536];
    bool running = true;
    while (!s->stopping.load()) {
      pollfd p{s->master, POLLIN, 0};
      // The test holds the terminal open, so its end never shows as end of file: look at the child too.
      if (poll(&p, 1, 50) > 0 && (p.revents & POLLIN)) {
        const ssize_t got = read(s->master, buf, sizeof buf);
        if (got > 0) {
          std::lock_guard lock(s->mu);
          s->out.append(buf, static_cast<size_t>(got));
          s->changed.notify_all();
        }
        continue;
      }
      int status = 0;
      // After the child is reaped, running stays false, so waitpid is not called again for a pid
      // that may no longer be this child.
      if (running && waitpid(s->pid, &status, WNOHANG) == s->pid) {
        running = false;
        std::lock_guard lock(s->mu);
        s->status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        s->changed.notify_all();
      }
    }
  });
}

// The kill reaches the whole group, since the child leads it after setsid. The wait gives the
// reader up to 10 s to record the exit before it is stopped and both terminal ends are closed.
TerminalProcess::~TerminalProcess() {
  bool running;
  {
    std::lock_guard lock(state_->mu);
    running = !state_->status;
  }
  if (running) {
    kill(-state_->pid, SIGKILL);
    wait(std::chrono::seconds(10));
  }
  state_->stopping = true;
  state_->reader.join();
  close(state_->master);
  close(state_->slave);
}

std::string TerminalProcess::out() const {
  std::lock_guard lock(state_->mu);
  return state_->out;
}

bool TerminalProcess::waitForOut(std::string_view text, std::chrono::milliseconds limit) const {
  std::unique_lock lock(state_->mu);
  // Like Process::waitFor, text already present returns true at once.
  return state_->changed.wait_for(lock, limit, [&] { return state_->out.find(text) != std::string::npos; });
}

// Bytes written to the master arrive as terminal input and pass through the line discipline of the
// program's current mode. With signal keys on, a typed \x03 becomes SIGINT.
void TerminalProcess::type(std::string_view keys) {
  while (!keys.empty()) {
    const ssize_t put = write(state_->master, keys.data(), keys.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    keys.remove_prefix(static_cast<size_t>(put));
  }
}

TerminalProcess::Mode TerminalProcess::mode() const {
  termios t{};
  if (tcgetattr(state_->slave, &t) != 0) throw std::runtime_error("tcgetattr failed");
  // Each field is read from one termios local flag: ECHO, ICANON and ISIG.
  return {.echo = (t.c_lflag & ECHO) != 0, .lineAtATime = (t.c_lflag & ICANON) != 0, .signalKeys = (t.c_lflag & ISIG) != 0};
}

// Only the child is signalled, not its group.
void TerminalProcess::signal(int sig) { kill(state_->pid, sig); }

pid_t TerminalProcess::pid() const { return state_->pid; }

std::optional<int> TerminalProcess::wait(std::chrono::milliseconds limit) {
  std::unique_lock lock(state_->mu);
  state_->changed.wait_for(lock, limit, [&] { return state_->status.has_value(); });
  return state_->status;
}

// Retries the connection every 20 ms until the limit, and returns an empty HttpAnswer if it never
// connects. Whatever is left of the limit after connecting is all the exchange gets.
HttpAnswer httpGet(int port, const std::string& target, const std::vector<std::string>& headers,
                   std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int fd = -1;
  while ((fd = test::connectLoopback(port)) < 0) {
    if (std::chrono::steady_clock::now() >= deadline) return {};
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
  for (const auto& h : headers) request += h + "\r\n";
  // Connection: close makes the server end the reply by closing, which marks where the raw answer
  // ends.
  request += "Connection: close\r\n\r\n";
  const std::string raw = test::exchange(
      fd, request, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
  ::close(fd);
  return test::parseReply(raw);
}

}  // namespace quorva::testkit
