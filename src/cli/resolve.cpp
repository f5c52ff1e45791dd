/*
 * Descends the command tree along the leading non-flag words, using the current command's flags to
 * tell which flag words carry the next word along, and marks the command-word indices so rest
 * keeps every other word in its original order.
 */
#include "cli/resolve.h"

#include "cli/flags.h"

namespace quorva::cli {

Resolution resolve(Command& root, const std::vector<std::string>& args) {
  Resolution r{&root, {}, std::nullopt};
  std::vector<bool> commandWord(args.size(), false);
  auto specs = flagsOf(root);
  // Descent stops at a command with disableFlagParsing, leaving all of its remaining words to it.
  for (std::size_t i = 0; i < args.size() && !r.command->disableFlagParsing; ++i) {
    const std::string& word = args[i];
    if (word == "--") break;
    if (word.size() > 1 && word[0] == '-') {
      // Skipping the flag's value keeps a value such as "theme" from being read as a command name.
      if (takesNextWord(specs, word)) ++i;
      continue;
    }
    Command* child = r.command->find(word);
    if (child == nullptr) {
      r.strayWord = word;
      break;
    }
    r.command = child;
    commandWord[i] = true;
    // Later flag words are judged by the child's flags, including those it inherits.
    specs = flagsOf(*child);
  }
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (!commandWord[i]) r.rest.push_back(args[i]);
  }
  return r;
}

}  // namespace quorva::cli
