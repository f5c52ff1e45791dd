// The executable's side of the on-demand HTTP library: finds it beside the
// executable (or in ../lib/quorva/ for an installed layout) and forwards to it.

#include <dlfcn.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>

#include "httpd/entry.h"

namespace quorva::cmd {

namespace {

constexpr const char* kLibraryName = "libquorva-httpd.so";

// The outcome of the one load attempt: a handle, or the reason there is none in `error`.
struct Library {
  void* handle = nullptr;
  std::string error;
};

const Library& library() {
  // A function-local static, so the search and dlopen run once, on first use, even with several
  // threads; a failure is cached too and never retried in this process.
  static const Library loaded = [] {
    Library lib;
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) {
      lib.error = std::string("cannot locate the executable: ") + ec.message();
      return lib;
    }
    const auto dir = self.parent_path();
    // Beside the executable first, then the installed layout; only the first candidate that exists
    // is opened, and if it fails to load the second is not tried.
    for (const auto& candidate : {dir / kLibraryName, dir / ".." / "lib" / "quorva" / kLibraryName}) {
      if (!std::filesystem::exists(candidate, ec)) continue;
      // RTLD_NOW resolves every symbol now, so a missing dependency fails here rather than
      // mid-call; RTLD_LOCAL keeps the library's symbols out of later lookups by other objects.
      lib.handle = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (lib.handle) return lib;
      const char* why = dlerror();
      lib.error = why ? why : "dlopen failed";
      return lib;
    }
    lib.error = std::string(kLibraryName) + " not found beside " + self.string();
    return lib;
  }();
  return loaded;
}

template <class Fn>
Result<Fn> entry(const char* name) {
  const Library& lib = library();
  if (!lib.handle) return fail("load HTTP server library: " + lib.error);
  void* symbol = dlsym(lib.handle, name);
  if (!symbol) return fail(std::string("load HTTP server library: ") + name + " missing");
  return reinterpret_cast<Fn>(symbol);
}

}  // namespace

Result<std::unique_ptr<LoginServer>> LoginServer::start(std::string platformOrigin) {
  auto fn = entry<decltype(&quorva_httpd_start_login_server)>("quorva_httpd_start_login_server");
  if (!fn) return std::unexpected(fn.error());
  // Preset to a failure so that an entry point returning without writing `out` still yields an
  // error.
  Result<std::unique_ptr<LoginServer>> out = fail("not started");
  (*fn)(std::move(platformOrigin), &out);
  return out;
}

}  // namespace quorva::cmd

namespace quorva::proxy {

Result<std::unique_ptr<Server>> Server::New(ServerOptions options) {
  auto fn = cmd::entry<decltype(&quorva_httpd_new_proxy_server)>("quorva_httpd_new_proxy_server");
  if (!fn) return std::unexpected(fn.error());
  Result<std::unique_ptr<Server>> out = fail("not started");
  (*fn)(std::move(options), &out);
  return out;
}

}  // namespace quorva::proxy
