#pragma once
// Manual pages of a command tree, in roff with the man macros: one for the
// root and one for every visible command below it, written from the same
// declarations that --help prints, so the two cannot disagree.

#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"

namespace quorva::cli {

struct ManPage {
  std::string name;  // "quorva-theme-push": the command's path joined by "-"
  std::string text;  // section 1 page, ASCII only
};

// The root's page (with its help topics as sections of their own), then one
// page per visible command, depth first in name order. Adds the built-in
// commands first, as running the tree does.
std::vector<ManPage> manPages(Command& root);

// `text` as roff body text: every character that roff would read as markup
// escaped, anything beyond ASCII as a \[uXXXX] escape.
std::string roffEscape(std::string_view text);

}  // namespace quorva::cli
