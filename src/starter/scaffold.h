#pragma once
// The built-in starter theme, carried in the program so that `theme init`
// works offline.

#include <map>
#include <string>
#include <string_view>

namespace quorva::starter {

// Relative "/"-separated path -> file content.
using FileTable = std::map<std::string, std::string>;

// The commented project environment file that new theme projects start with
// (the starter theme's quorva.toml): every line is a comment, so it selects
// nothing until the user edits it.
std::string_view projectTemplate();

// The 40 files of the built-in starter theme with `themeName` filled in
// (theme.json and the first lines of the stylesheet and the script). Pure.
FileTable scaffoldFiles(std::string_view themeName);

}  // namespace quorva::starter
