#include "support/make_directories.h"

#include <sys/stat.h>

#include <cerrno>
#include <vector>

#include "support/os_error.h"

namespace quorva::support {

Result<> makeDirectories(const std::filesystem::path& dir, std::filesystem::perms mode, Umask umask) {
  std::vector<std::filesystem::path> missing;
  for (std::filesystem::path p = dir; !p.empty(); p = p.parent_path()) {
    struct stat st;
    if (::stat(p.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return std::unexpected(osError("mkdir", p, ENOTDIR));
      break;
    }
    // ENOTDIR: a file further up is in the way; the walk reaches and names it.
    if (errno != ENOENT && errno != ENOTDIR) return std::unexpected(osError("mkdir", p, errno));
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  const auto bits = static_cast<mode_t>(mode);
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), bits) != 0) {
      const int err = errno;
      struct stat st;
      // Made meanwhile, or named twice ("a/b/" after "a/b"): fine if it is a directory.
      if (err == EEXIST && ::stat(it->c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
      return std::unexpected(osError("mkdir", *it, err));
    }
    if (umask == Umask::ignore && ::chmod(it->c_str(), bits) != 0) {
      return std::unexpected(osError("chmod", *it, errno));
    }
  }
  return {};
}

}  // namespace quorva::support
