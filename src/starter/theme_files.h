#pragma once
// The built-in starter theme's own files (src/starter/theme/), built into the
// program by cmake/embed_files.cmake so that `theme init` works offline.

#include <span>
#include <string_view>

namespace quorva::starter::detail {

struct EmbeddedFile {
  std::string_view path;  // relative, "/"-separated
  std::string_view content;
};

// Every file of src/starter/theme/ in path order, as it is in the tree.
std::span<const EmbeddedFile> starterThemeFiles();

}  // namespace quorva::starter::detail
