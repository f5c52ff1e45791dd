#pragma once
// What the theme commands share: the theme directory they work on, the
// one-line form of a finding, and the warning for a link left out.

#include <filesystem>
#include <functional>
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

// Prints the warning for a link whose target lies outside the theme on `err`,
// once per link however many collectors of one command meet it.
std::function<void(const std::string& relPath)> outsideLinkWarner(std::ostream& err);

}  // namespace quorva::cmd
