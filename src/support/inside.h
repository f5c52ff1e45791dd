#pragma once
// Where a write really lands once symbolic links are followed, so that files
// from elsewhere (a cloned repository, a platform's listing) cannot steer a
// write out of the directory it belongs to.

#include <filesystem>

#include "support/error.h"

namespace quorva::support {

// Whether writing `path` stays under `root` with links followed: the directory
// that would hold it (for directories still to be made, their nearest existing
// ancestor) and, when `path` is itself a link, the file the link leads to. A
// dangling link counts as inside: a write replaces it rather than following it.
// An error only when `root` cannot be resolved (a directory on the way that
// cannot be searched).
Result<bool> staysInside(const std::filesystem::path& root, const std::filesystem::path& path);

}  // namespace quorva::support
