#include "cmd/system_context.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>

#include "cmd/browser.h"

namespace quorva::cmd {

namespace {
Result<std::filesystem::path> userHome() {
  if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home);
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir) return std::filesystem::path(pw->pw_dir);
  return fail("$HOME is not defined");
}
}  // namespace

Context systemContext() {
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  return Context{
      .out = std::cout,
      .err = std::cerr,
      .in = std::cin,
      .getenv = [](std::string_view name) -> std::optional<std::string> {
        const char* v = std::getenv(std::string(name).c_str());
        if (!v) return std::nullopt;
        return std::string(v);
      },
      .homeDir = userHome,
      .cwd = cwd,
      .now = [] { return std::chrono::system_clock::now(); },
      .openBrowser = [](const std::string& url) { return openBrowser(url); },
      // Every line of theme dev is flushed as it is written, so nothing is left to flush.
      .exitProcess = [](int status) { std::_Exit(status); },
      .terminalIn = ::isatty(STDIN_FILENO) ? STDIN_FILENO : -1,
  };
}

}  // namespace quorva::cmd
