#include "cmd/system_context.h"

#include <pwd.h>
#include <unistd.h>

#include <ext/stdio_filebuf.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "cmd/browser.h"

namespace quorva::cmd {

namespace {
Result<std::filesystem::path> userHome() {
  if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home);
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir) return std::filesystem::path(pw->pw_dir);
  return fail("$HOME is not defined");
}
}  // namespace

// The buffers of an unsynchronised standard stream: stdio's FILE underneath, our
// own buffer on top, as the standard streams have after sync_with_stdio(false).
struct StandardStreams::Buffers {
  __gnu_cxx::stdio_filebuf<char> out{stdout, std::ios::out};
  __gnu_cxx::stdio_filebuf<char> err{stderr, std::ios::out};
  __gnu_cxx::stdio_filebuf<char> in{stdin, std::ios::in};
};

void StandardStreams::open() {
  if (buffers_) return;
  buffers_ = new Buffers;
  std::ostream* o = ::new (static_cast<void*>(out_)) std::ostream(&buffers_->out);
  std::ostream* e = ::new (static_cast<void*>(err_)) std::ostream(&buffers_->err);
  std::istream* i = ::new (static_cast<void*>(in_)) std::istream(&buffers_->in);
  // As std::cerr and std::cin: error unbuffered, and both flush the output first.
  e->setf(std::ios::unitbuf);
  e->tie(o);
  i->tie(o);
}

StandardStreams::~StandardStreams() {
  if (!buffers_) return;
  out().flush();
  err().flush();
  std::destroy_at(&in());
  std::destroy_at(&err());
  std::destroy_at(&out());
  delete buffers_;
}

Context systemContext(StandardStreams& streams) {
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  return Context{
      .out = streams.out(),
      .err = streams.err(),
      .in = streams.in(),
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
      .terminalOut = ::isatty(STDOUT_FILENO) == 1,
  };
}

}  // namespace quorva::cmd
