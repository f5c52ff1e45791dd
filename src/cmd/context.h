#pragma once
// Everything a command body touches of the outside world, in one place: the
// entry point builds the real one, tests build one on string streams, a
// temporary HOME and a fixed clock.

#include <chrono>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <string>

#include "support/env.h"
#include "support/error.h"

namespace quorva::cmd {

struct Context {
  std::ostream& out;
  std::ostream& err;
  std::istream& in;
  EnvLookup getenv;
  // The user's home directory as the operating system reports it; fails when it cannot tell.
  std::function<Result<std::filesystem::path>()> homeDir;
  std::filesystem::path cwd;  // absolute
  std::function<std::chrono::system_clock::time_point()> now;
  // Starts the system's URL opener without waiting; fails only when it cannot be started.
  std::function<Result<>(const std::string& url)> openBrowser;
  // How long `auth login` waits for the browser to come back; tests shorten it.
  std::chrono::milliseconds loginTimeout = std::chrono::minutes(5);
  // How long one exchange with the platform may take as a whole; tests shorten it.
  std::chrono::milliseconds requestTimeout = std::chrono::seconds(30);
  // Ends the process at once with `status`, abandoning work in flight, for the
  // endings of `theme dev` that come from other threads (a signal, the proxy
  // failing). Empty in tests: the body then winds down and returns the status.
  std::function<void(int status)> exitProcess{};
  // Standard input's descriptor when it is a terminal, else -1: then keys
  // typed there are for the command (theme dev's), not lines for it to read.
  int terminalIn = -1;
  // Whether standard output is a terminal: colour, and questions asked before
  // damage, are for a person watching one, never for a file or a pipe.
  bool terminalOut = false;
};

}  // namespace quorva::cmd
