#pragma once
// What an unpacking left on disk, for tests that assert nothing else was written.

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace quorva::starter::test_tree {

// Every path below `root`, relative and "/"-separated, directories marked with a trailing "/".
inline std::vector<std::string> listTree(const std::filesystem::path& root) {
  std::vector<std::string> paths;
  if (!std::filesystem::exists(root)) return paths;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    std::string rel = entry.path().lexically_relative(root).generic_string();
    if (entry.is_directory() && !entry.is_symlink()) rel += "/";
    paths.push_back(rel);
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

}  // namespace quorva::starter::test_tree
