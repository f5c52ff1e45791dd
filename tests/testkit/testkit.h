#pragma once
// What command and end-to-end tests share: scratch directories, an in-process
// runner with a test Context, and a runner for the built binary.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/loopback.h"
#include "support/scratch.h"

namespace quorva::testkit {

namespace fs = std::filesystem;

// The one scratch directory and file helpers of the tests (support/scratch.h).
using TempDir = test::ScratchDir;
using test::readFile;
using test::writeFile;

// What a theme command that needs a store prints when none is chosen.
inline const std::string kNoActiveStore =
    "no active store. Set one with:\n"
    "  quorva store use <store-id>\n"
    "  quorva theme dev --store=<subdomain>\n"
    "  Add store to quorva.toml\n";

// Every file below `root` (relative path → content) and every directory
// (→ "<dir>"): compared before and after a run, it shows any file changed,
// added or left behind.
std::map<std::string, std::string> snapshotTree(const fs::path& root);

// The smallest theme the checker passes without a finding (required and
// recommended files, theme.json with name and version), minus `leaveOut`.
// Returns the bytes written, which is the checker's total for it.
std::uint64_t writeCleanTheme(const fs::path& dir, const std::vector<std::string>& leaveOut = {});

struct RunResult {
  std::string out;
  std::string err;
  int status = -1;
};

// Runs cmd::Execute in-process with a test Context: string streams, a fixed
// clock, only the variables in `env`, HOME at `home`, working dir `cwd`.
struct TestEnv {
  TestEnv();
  TempDir dir;
  fs::path home;  // dir/"home"
  fs::path cwd;   // dir/"work"
  std::map<std::string, std::string> env;
  std::string stdinText;
  std::chrono::system_clock::time_point now;
  std::vector<std::string> openedURLs;  // what bodies asked the browser to open
  bool browserFails = false;            // openBrowser then fails to start
  // Called after recording a URL, on the body's thread (tests play the browser here).
  std::function<void(const std::string& url)> onOpenBrowser;
  // How long `auth login` waits for the callback (the real default is five minutes).
  std::chrono::milliseconds loginTimeout = std::chrono::minutes(5);
  // How long one exchange with the platform may take (the real limit is 30 seconds).
  std::chrono::milliseconds requestTimeout = std::chrono::seconds(30);
  // The Context's terminal input: a pseudo-terminal's descriptor, or -1 for none.
  int terminalIn = -1;
  // The Context's terminalOut: whether standard output counts as a terminal.
  bool terminalOut = false;

  RunResult run(std::vector<std::string> args);
};

// Path of the built quorva binary.
std::string binaryPath();

// Runs the built binary with exactly `env` as its environment (nothing
// inherited) in `cwd`, feeding `stdinText`; kills it after `timeout`.
RunResult runBinary(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                    const fs::path& cwd, const std::string& stdinText = "",
                    std::chrono::seconds timeout = std::chrono::seconds(60));

// What else a run of the binary may be given.
struct RunOptions {
  std::string stdinText{};
  std::chrono::seconds timeout = std::chrono::seconds(60);
  // RLIMIT_FSIZE for the child, with SIGXFSZ ignored, so a write past it fails
  // with EFBIG as on a full disk (which root, unlike a read-only directory, cannot override).
  std::optional<std::uint64_t> fileSizeLimit{};
};
RunResult runBinary(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                    const fs::path& cwd, const RunOptions& options);

// runBinary for another copy of the program (an installed one, say).
RunResult runProgram(const fs::path& program, const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& env, const fs::path& cwd,
                     const std::string& stdinText = "", std::chrono::seconds timeout = std::chrono::seconds(60));

// Loopback sockets (support/loopback.h): a port on 127.0.0.1 that was free a moment ago.
using test::freePort;

// Status 0 when nothing could be fetched.
using HttpAnswer = test::RawReply;

// One GET to 127.0.0.1:port with "Connection: close", retried until something
// listens there or `limit` passes. `headers` are whole lines without line ends.
HttpAnswer httpGet(int port, const std::string& target, const std::vector<std::string>& headers = {},
                   std::chrono::milliseconds limit = std::chrono::seconds(20));

// A program left running, for long-running commands (theme dev): its output
// is collected as it arrives, through pipes as a user's `| tee` would see it.
// Started in a process group of its own, which the destructor kills if it is
// still running.
class Process {
 public:
  // Throws std::runtime_error when it cannot be started. Of `options`, only
  // the file-size limit applies: input and time are the test's to give.
  Process(const fs::path& program, const std::vector<std::string>& args,
          const std::map<std::string, std::string>& env, const fs::path& cwd, const RunOptions& options = {});
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  std::string out() const;  // everything written to standard output so far
  std::string err() const;
  // Waits until standard output (or error) holds `text`; returns whether it did within `limit`.
  bool waitForOut(std::string_view text, std::chrono::milliseconds limit = std::chrono::seconds(30)) const;
  bool waitForErr(std::string_view text, std::chrono::milliseconds limit = std::chrono::seconds(30)) const;
  // Writes to its standard input, which stays open until it ends.
  void writeInput(std::string_view text);
  void signal(int sig);
  // The exit status (128 + n for signal n), or nothing if it is still running after `limit`.
  std::optional<int> wait(std::chrono::milliseconds limit = std::chrono::seconds(30));

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// A program run on a pseudo-terminal as a user runs it in a terminal window:
// the terminal is its standard streams and its controlling terminal, and it is
// the terminal's foreground job (a session of its own), so the keys typed
// there, Ctrl-C included, reach it as they would. The destructor kills it if
// it is still running.
class TerminalProcess {
 public:
  // Throws std::runtime_error when it cannot be started.
  TerminalProcess(const fs::path& program, const std::vector<std::string>& args,
                  const std::map<std::string, std::string>& env, const fs::path& cwd);
  ~TerminalProcess();
  TerminalProcess(const TerminalProcess&) = delete;
  TerminalProcess& operator=(const TerminalProcess&) = delete;

  std::string out() const;  // everything the terminal showed so far
  bool waitForOut(std::string_view text, std::chrono::milliseconds limit = std::chrono::seconds(30)) const;
  // Types into the terminal.
  void type(std::string_view keys);
  // The terminal's mode (tcgetattr) as it is now: the program's changes show here.
  struct Mode {
    bool echo = false;
    bool lineAtATime = false;  // ICANON
    bool signalKeys = false;   // ISIG
    bool operator==(const Mode&) const = default;
  };
  Mode mode() const;
  void signal(int sig);
  pid_t pid() const;
  std::optional<int> wait(std::chrono::milliseconds limit = std::chrono::seconds(30));

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// `python3 -c script args...`, python3 taken from the test's PATH.
RunResult runPython(const std::string& script, const std::vector<std::string>& args = {});
// A TOML file as Python's tomllib reads it, as JSON text; throws when tomllib refuses it.
std::string tomllibAsJSON(const fs::path& path);
// A JSON file as Python's json module reads it, as JSON text; throws when it refuses it.
std::string pythonJSON(const fs::path& path);

}  // namespace quorva::testkit
