#include "support/inside.h"

#include <sys/stat.h>

#include "support/os_error.h"

namespace quorva::support {

namespace fs = std::filesystem;

namespace {

bool isUnder(const fs::path& realRoot, const fs::path& real) {
  const fs::path rel = real.lexically_relative(realRoot);
  return !rel.empty() && *rel.begin() != "..";
}

}  // namespace

Result<bool> staysInside(const fs::path& root, const fs::path& path) {
  std::error_code ec;
  // A root still to be made is judged like the directories below it.
  const fs::path realRoot = fs::weakly_canonical(root, ec);
  if (ec) return std::unexpected(osError("resolve", root, ec));

  fs::path parent = fs::absolute(path, ec).parent_path();
  if (ec) return std::unexpected(osError("resolve", path, ec));
  // Resolves the part that exists, so a linked directory anywhere above counts
  // where it leads; the rest will be made as plain directories under it.
  const fs::path realParent = fs::weakly_canonical(parent, ec);
  if (ec || !isUnder(realRoot, realParent)) return false;

  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    const fs::path realTarget = fs::canonical(path, ec);
    if (ec) return true;  // dangling, or a loop: the rename replaces the link itself
    return isUnder(realRoot, realTarget);
  }
  return true;
}

}  // namespace quorva::support
