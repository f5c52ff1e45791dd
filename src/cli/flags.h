#pragma once
// The flags a command accepts and the parsing of one command line against them.

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"
#include "support/error.h"

namespace quorva::cli {

struct FlagSpec {
  Flag flag;
  bool inherited = false;  // a persistent flag of an ancestor
};

// Every flag `command` accepts: its own flags, its own persistent flags,
// --help, --version on a command with a version, then the persistent flags
// of its ancestors (nearest first). A name is listed once; the nearest wins.
std::vector<FlagSpec> flagsOf(const Command& command);

const FlagSpec* findLong(const std::vector<FlagSpec>& specs, std::string_view name);
const FlagSpec* findShort(const std::vector<FlagSpec>& specs, char shorthand);

struct ParsedLine {
  std::vector<std::string> positionals;
  // Flag values as normalised text ("true"/"false", decimal integers); every
  // accepted flag has one, given or default.
  std::map<std::string, std::string, std::less<>> values;
  std::set<std::string, std::less<>> changed;
};

// Parses `args` (the command words already removed): --name value,
// --name=value, -x value, -xvalue, -x=value, grouped boolean shorthands
// (-yh), and "--", after which every word is positional.
Result<ParsedLine> parseFlags(const std::vector<FlagSpec>& specs, const std::vector<std::string>& args);

// Whether the flag named by the word `arg` ("--dir", "-s", "-ys") still waits
// for its value in the next word. Unknown flags take no value.
bool takesNextWord(const std::vector<FlagSpec>& specs, std::string_view arg);

}  // namespace quorva::cli
