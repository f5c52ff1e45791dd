// Opening the on-demand library and checking that it belongs to this executable.

#include <dlfcn.h>

#include "ondemand/entry.h"
#include "ondemand/library.h"

namespace quorva::ondemand {

Result<const Library*> openLibrary(const std::filesystem::path& file, std::string_view version) {
  auto failure = [&](std::string_view why) { return fail("load " + file.string() + ": " + std::string(why)); };
  // Local symbols: the library's copies of libcurl and OpenSSL stay its own.
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    return failure(why ? why : "cannot open");
  }
  auto entry = reinterpret_cast<QuorvaOnDemandEntry>(dlsym(handle, QUORVA_ONDEMAND_ENTRY));
  if (!entry) {
    dlclose(handle);
    return failure("not a quorva library (no " QUORVA_ONDEMAND_ENTRY ")");
  }
  const std::string wanted(version);
  const char* theirs = nullptr;
  const void* table = entry(wanted.c_str(), &theirs);
  if (!table) {
    // A stale install: the table and the interfaces behind it may differ, so
    // nothing of the library is used. It stays open, since its version text lives in it.
    return failure("the library is from quorva " + std::string(theirs ? theirs : "(unknown)") +
                   ", this program is quorva " + wanted + "; install both from the same build");
  }
  // Never closed: the implementations it hands out live as long as the process.
  return static_cast<const Library*>(table);
}

}  // namespace quorva::ondemand
