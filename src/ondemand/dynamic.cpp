// The executable's way to the implementations on Linux: the on-demand library,
// found beside the executable (a build tree) or where `cmake --install` puts it.

#include <filesystem>
#include <system_error>

#include "ondemand/library.h"

namespace quorva::ondemand {

namespace {

constexpr const char* kFileName = "libquorva-ondemand.so";

Result<const Library*> locateAndOpen() {
  std::error_code ec;
  // The executable's own path, never argv[0] or the environment: nothing a
  // caller passes may choose which code the program loads.
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return fail("load " + std::string(kFileName) + ": cannot locate the executable: " + ec.message());
  const auto dir = self.parent_path();
  const std::filesystem::path candidates[] = {dir / kFileName,
                                              (dir / QUORVA_ONDEMAND_INSTALL_DIR / kFileName).lexically_normal()};
  for (const auto& file : candidates) {
    if (std::filesystem::exists(file, ec)) return openLibrary(file, QUORVA_VERSION);
  }
  return fail("load " + std::string(kFileName) + ": not found beside " + self.string() + " nor in " +
              candidates[1].parent_path().string());
}

}  // namespace

Result<const Library*> library() {
  static const Result<const Library*> opened = locateAndOpen();
  return opened;
}

}  // namespace quorva::ondemand
