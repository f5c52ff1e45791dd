#pragma once
// Help and usage text of a command.

#include <string>
#include <vector>

#include "cli/command.h"

namespace quorva::cli {

// The value a flag takes as usage shows it ("string", "int"); empty for a boolean.
std::string flagTypeWord(FlagType type);

// " (default \"x\")" when the flag's default is not its type's zero value, else empty.
std::string flagDefaultNote(const Flag& flag);

// Visible subcommands, sorted by name.
std::vector<const Command*> visibleChildren(const Command& command);

// "Usage:" lines, subcommands, the command's flags and the inherited ones;
// ends with a line break.
std::string usageText(const Command& command);

// The long help (or the short help when there is none), a blank line, then the usage text.
std::string helpText(const Command& command);

}  // namespace quorva::cli
