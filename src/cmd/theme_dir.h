#pragma once
// What theme check and theme package share: the theme directory they work on
// and the one-line form of a finding.

#include <filesystem>
#include <iosfwd>
#include <string>
#include <string_view>

#include "checker/checker.h"

namespace quorva::cmd {

// `path` (empty means ".") made absolute against `cwd` and lexically clean,
// so its last element is the directory's own name even for "." or "themes/x/".
std::filesystem::path themeDirectory(const std::filesystem::path& cwd, const std::string& path);

// "  <sign> <message> (<file>)" or, without a file, "  <sign> <message>".
void printFinding(std::ostream& out, std::string_view sign, const checker::Result& finding);

}  // namespace quorva::cmd
