#pragma once
// Depth-first directory walk in byte order of names that never follows a
// symbolic link into a directory.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "support/error.h"

namespace quorva::support {

struct WalkEntry {
  std::filesystem::path path;  // root / relPath
  std::string relPath;         // relative to the root, "/"-separated; "" for the root itself
  bool isDir = false;          // a real directory (a link to one is not)
  bool isSymlink = false;
  bool isRegular = false;      // a regular file (not through a link)
  std::uint64_t size = 0;      // for regular files
};

enum class WalkAction { next, skipDir, stop };

// Visits the root first, then every entry below it. Returning skipDir on a
// directory skips its contents (on anything else it is the same as next);
// stop ends the walk with success. A root that is a link to a directory is
// followed, as the caller named it. Fails when the root cannot be read;
// entries below it that cannot be read are passed to onError (default: the
// walk fails with that error); entries removed during the walk are skipped.
using WalkVisitor = std::function<WalkAction(const WalkEntry&)>;
using WalkErrorHandler = std::function<WalkAction(const std::filesystem::path&, const Error&)>;
Result<> walkDir(const std::filesystem::path& root, const WalkVisitor& visit, const WalkErrorHandler& onError = {});

}  // namespace quorva::support
