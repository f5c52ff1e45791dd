/*
 * Builds the built-in help, completion and hidden completion-callback commands, and computes
 * completion candidates for them. The shell scripts produced here call the program back with
 * "__complete" and the typed words. That command's body passes the words to completions(), which
 * resolves the command path, sorts the remaining words into flag values, positionals and "--", and
 * answers with flag names or subcommand names. An empty answer makes each script fall back to file
 * names: zsh calls _files, fish calls __fish_complete_path, and bash was registered with "-o
 * default".
 */
#include "cli/builtins.h"

#include <fmt/format.h>

#include <algorithm>
#include <ostream>

#include "cli/flags.h"
#include "cli/help.h"
#include "cli/invocation.h"
#include "cli/resolve.h"
#include "support/quote.h"

namespace quorva::cli {

namespace {

// One constant names both the registered command and the word the scripts send back, so the two
// cannot drift apart.
constexpr std::string_view kCompleteCommand = "__complete";

// The reference dynamic_cast throws std::bad_cast rather than returning null if another Invocation
// type ever arrives.
const ParsedInvocation& parsed(const Invocation& invocation) {
  // Only execute() runs bodies, and it always hands over a ParsedInvocation.
  return dynamic_cast<const ParsedInvocation&>(invocation);
}

// Topic names are padded to the longest one, so topics "env" and "config" give a width of 6 and
// their short help lines start in the same column.
std::unique_ptr<Command> helpCommand(const Command& root) {
  auto c = std::make_unique<Command>("help [command]", "Help about any command");
  c->longHelp = fmt::format("Shows the help of any command, for example:\n  {} help theme push", root.name());
  if (!root.helpTopics.empty()) {
    std::size_t width = 0;
    for (const auto& t : root.helpTopics) width = std::max(width, t.name.size());
    c->longHelp += "\n\nAdditional help topics:\n";
    for (const auto& t : root.helpTopics) c->longHelp += fmt::format("  {:<{}}   {}\n", t.name, width, t.shortHelp);
  }
  c->body = [](const Invocation& i) -> Result<> {
    const auto& inv = parsed(i);
    const Command* target = &inv.root();
    // A topic is only tried for a single word that is not a subcommand name, so a subcommand
    // always wins over a topic of the same name.
    if (inv.args().size() == 1 && target->find(inv.args()[0]) == nullptr) {
      for (const auto& topic : target->helpTopics) {
        if (topic.name == inv.args()[0]) {
          inv.out() << topic.text;
          return {};
        }
      }
    }
    // Each word is looked up among the children of the previous match; with no words the target
    // stays the root and the root's help is printed. On a miss the error quotes the whole typed
    // path joined with spaces, for example "theme pusj".
    for (const auto& word : inv.args()) {
      target = target->find(word);
      if (target == nullptr) {
        std::string topic;
        for (const auto& w : inv.args()) topic += (topic.empty() ? "" : " ") + w;
        return fail(fmt::format("unknown help topic {}", support::quote(topic)));
      }
    }
    inv.out() << helpText(*target);
    return {};
  };
  return c;
}

// `script` receives the root's name, so the generated script names the program exactly as the root
// does.
std::unique_ptr<Command> shellCommand(std::string_view shell, std::string longHelp,
                                      std::string (*script)(std::string_view)) {
  auto c = std::make_unique<Command>(std::string(shell), fmt::format("Print the completion script for {}", shell));
  c->longHelp = std::move(longHelp);
  c->args = ArgRule::exactly(0);
  c->body = [script](const Invocation& i) -> Result<> {
    const auto& inv = parsed(i);
    inv.out() << script(inv.root().name());
    return {};
  };
  return c;
}

std::unique_ptr<Command> completionCommand(const Command& root) {
  std::string p = root.name();
  auto c = std::make_unique<Command>("completion", "Print a shell completion script");
  c->longHelp = fmt::format(
      "Prints a script that makes your shell complete {0}'s commands and flags.\n"
      "See the help of each shell's command for how to load it.",
      p);
  // In these formats {0} is the program name and doubled braces are fmt's escape for a literal
  // brace.
  c->add(shellCommand("bash",
                      fmt::format("Prints the completion script for bash.\n\n"
                                  "Load it in the current shell:\n"
                                  "  eval \"$({0} completion bash)\"\n\n"
                                  "Load it in every new shell (Linux):\n"
                                  "  {0} completion bash > /etc/bash_completion.d/{0}\n\n"
                                  "Load it in every new shell (macOS, Homebrew's bash-completion):\n"
                                  "  {0} completion bash > $(brew --prefix)/etc/bash_completion.d/{0}",
                                  p),
                      bashCompletionScript));
  c->add(shellCommand("zsh",
                      fmt::format("Prints the completion script for zsh.\n\n"
                                  "Load it in the current shell:\n"
                                  "  source <({0} completion zsh)\n\n"
                                  "Load it in every new shell: write it as _{0} into a directory of your $fpath,\n"
                                  "for example:\n"
                                  "  {0} completion zsh > \"${{fpath[1]}}/_{0}\"\n\n"
                                  "Completion must be enabled (autoload -U compinit; compinit).",
                                  p),
                      zshCompletionScript));
  c->add(shellCommand("fish",
                      fmt::format("Prints the completion script for fish.\n\n"
                                  "Load it in the current shell:\n"
                                  "  {0} completion fish | source\n\n"
                                  "Load it in every new shell:\n"
                                  "  {0} completion fish > ~/.config/fish/completions/{0}.fish",
                                  p),
                      fishCompletionScript));
  return c;
}

// Hidden keeps it out of listings and out of its own candidates. With flag parsing off, words such
// as "--dir" reach completions() unparsed as positionals.
std::unique_ptr<Command> completeCommand() {
  auto c = std::make_unique<Command>(std::string(kCompleteCommand) + " [words...]", "List completion candidates");
  c->hidden = true;
  c->disableFlagParsing = true;
  c->body = [](const Invocation& i) -> Result<> {
    const auto& inv = parsed(i);
    for (const auto& candidate : completions(inv.root(), inv.args())) inv.out() << candidate << '\n';
    return {};
  };
  return c;
}

// Once the word holds "=", the part after it is a free value, so nothing is offered. Long forms
// match by prefix, and short forms are added only when the word is exactly "-". For flags dir
// (shorthand d) and dry-run, "--d" gives "--dir" and "--dry-run", while "-" gives "--dir",
// "--dry-run" and "-d", the sort putting "--" names first.
std::vector<std::string> flagCandidates(const std::vector<FlagSpec>& specs, const std::string& current) {
  std::vector<std::string> out;
  if (current.find('=') != std::string::npos) return out;
  for (const auto& s : specs) {
    std::string long_ = "--" + s.flag.name;
    if (long_.starts_with(current)) out.push_back(long_);
    if (current == "-" && s.flag.shorthand != 0) out.push_back(std::string("-") + s.flag.shorthand);
  }
  std::ranges::sort(out);
  return out;
}

}  // namespace

void addBuiltinCommands(Command& root) {
  // A root without subcommands gets no built-ins. Each find() check lets a root supply its own
  // command under a built-in's name and keeps repeated calls from adding duplicates.
  if (root.children().empty()) return;
  if (root.find("help") == nullptr) root.add(helpCommand(root));
  if (root.find("completion") == nullptr) root.add(completionCommand(root));
  if (root.find(kCompleteCommand) == nullptr) root.add(completeCommand());
}

std::vector<std::string> completions(Command& root, const std::vector<std::string>& words) {
  // The last word is the one being completed and may be empty; everything before it is resolved to
  // a command. With no words at all, both the current word and the path are empty.
  std::string current = words.empty() ? "" : words.back();
  std::vector<std::string> before(words.begin(), words.empty() ? words.end() : words.end() - 1);
  Resolution r = resolve(root, before);
  const Command& command = *r.command;
  // A command that takes every word as an argument has no flags or subcommands to offer, so the
  // shell falls back to files.
  if (command.disableFlagParsing) return {};

  auto specs = flagsOf(command);
  bool afterDashDash = false;
  bool awaitingValue = false;
  std::vector<std::string> positionals;
  // A word right after a flag that takes the next word is its value and is skipped. A lone "-",
  // any word not starting with "-", and every word after "--" count as positionals. Anything else
  // is a flag, asked whether it consumes the next word.
  for (const auto& word : r.rest) {
    if (awaitingValue) {
      awaitingValue = false;
    } else if (afterDashDash || word.size() < 2 || word[0] != '-') {
      positionals.push_back(word);
    } else if (word == "--") {
      afterDashDash = true;
    } else {
      awaitingValue = takesNextWord(specs, word);
    }
  }
  if (awaitingValue) return {};  // a flag's value: free text or a file name
  // Flags are offered only before "--" and only for a word starting with "-".
  if (!afterDashDash && current.size() > 0 && current[0] == '-') return flagCandidates(specs, current);

  // Command names: the subcommands of the command reached, or for `help` the
  // commands below the path typed after it.
  const Command* parent = nullptr;
  // After `help`, the typed positionals are walked from the root, so "help theme p" offers theme's
  // subcommands starting with "p". Any unknown word yields no candidates.
  if (&command == root.find("help")) {
    parent = &root;
    for (const auto& word : positionals) {
      parent = parent->find(word);
      if (parent == nullptr) return {};
    }
  } else if (positionals.empty() && !afterDashDash) {
    parent = &command;
  }
  std::vector<std::string> out;
  if (parent == nullptr) return out;
  // Children are filtered by a plain prefix test, so an empty current word lists every visible
  // child.
  for (const Command* child : visibleChildren(*parent)) {
    if (child->name().starts_with(current)) out.push_back(child->name());
  }
  return out;
}

// The script sends the words from the first after the program up to the one before the cursor,
// then the current word, and adds each non-empty output line as a candidate. A failing call
// returns quietly with no candidates.
std::string bashCompletionScript(std::string_view program) {
  return fmt::format(R"SH(# bash completion for {0}
# The candidates come from {0} itself ("{0} __complete <words>"), so they always
# match the installed version's commands and flags.

_{0}_complete() {{
    local cur="${{COMP_WORDS[COMP_CWORD]}}"
    local candidates line
    COMPREPLY=()
    # readline splits "--flag=value" at "="; such a value is free text or a file name.
    if [[ $cur == "=" || ( $COMP_CWORD -gt 1 && ${{COMP_WORDS[COMP_CWORD-1]}} == "=" ) ]]; then
        return 0
    fi
    candidates="$("${{COMP_WORDS[0]}}" {1} "${{COMP_WORDS[@]:1:COMP_CWORD-1}}" "$cur" 2>/dev/null)" || return 0
    while IFS= read -r line; do
        [[ -n $line ]] && COMPREPLY+=("$line")
    done <<< "$candidates"
    return 0
}}

complete -o default -F _{0}_complete {0}
)SH",
                     program, kCompleteCommand);
}

// zsh passes words 2 through CURRENT-1 plus the current word, and falls back to _files when the
// program prints nothing.
std::string zshCompletionScript(std::string_view program) {
  return fmt::format(R"SH(#compdef {0}
# zsh completion for {0}
# The candidates come from {0} itself ("{0} __complete <words>"), so they always
# match the installed version's commands and flags.

_{0}() {{
  local out
  local -a candidates
  out="$("${{words[1]}}" {1} "${{(@)words[2,CURRENT-1]}}" "${{words[CURRENT]}}" 2>/dev/null)" || return 1
  candidates=(${{(f)out}})
  if (( ${{#candidates}} )); then
    compadd -- "${{candidates[@]}}"
  else
    _files
  fi
}}

if [[ "${{funcstack[1]}}" == "_{0}" ]]; then
  _{0} "$@"
else
  compdef _{0} {0}
fi
)SH",
                     program, kCompleteCommand);
}

// The fish function drops the program word from the tokens before the cursor and falls back to
// path completion when no candidate comes back.
std::string fishCompletionScript(std::string_view program) {
  return fmt::format(R"SH(# fish completion for {0}
# The candidates come from {0} itself ("{0} __complete <words>"), so they always
# match the installed version's commands and flags.

function __{0}_complete
    set -l words (commandline -opc)
    set -l program $words[1]
    set -e words[1]
    set -l current (commandline -ct)
    # Quoted so an empty word still reaches the program as the word being completed.
    set -l candidates ($program {1} $words "$current" 2>/dev/null)
    if test (count $candidates) -eq 0
        __fish_complete_path "$current"
    else
        printf '%s\n' $candidates
    end
end

complete -c {0} -f -a '(__{0}_complete)'
)SH",
                     program, kCompleteCommand);
}

}  // namespace quorva::cli
