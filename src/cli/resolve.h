#pragma once
// Finding the command a command line names.

#include <optional>
#include <string>
#include <vector>

#include "cli/command.h"

namespace quorva::cli {

struct Resolution {
  Command* command = nullptr;
  std::vector<std::string> rest;  // the command line without the command words
  // The first non-flag word before any "--" that names no subcommand of
  // `command`, if any. Words after "--" are only ever positional arguments.
  std::optional<std::string> strayWord;
};

// Descends from `root` along the leading non-flag words. Flags may come
// before or between the command words; a flag that takes a value takes the
// next word with it, so `-s theme theme push` names `theme push`.
Resolution resolve(Command& root, const std::vector<std::string>& args);

}  // namespace quorva::cli
