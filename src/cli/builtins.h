#pragma once
// The commands the parser adds to every tree with subcommands: `help`,
// `completion` (bash, zsh, fish) and the hidden `__complete` that the
// completion scripts call back into.

#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"

namespace quorva::cli {

// Adds the commands the root does not have yet; cheap, no I/O.
void addBuiltinCommands(Command& root);

// Candidates for the last of `words` (the command line after the program
// name, the word being completed last, possibly empty), one per entry. Empty
// when the shell should fall back to completing file names.
std::vector<std::string> completions(Command& root, const std::vector<std::string>& words);

std::string bashCompletionScript(std::string_view program);
std::string zshCompletionScript(std::string_view program);
std::string fishCompletionScript(std::string_view program);

}  // namespace quorva::cli
