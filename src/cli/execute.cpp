/*
 * Runs one command line and implements the flag readers of ParsedInvocation. Both execute and
 * answerWithoutRunning first add the built-ins and resolve the words to a command, and a stray
 * word at a root with subcommands counts as an unknown command. From there, run() parses flags and
 * answers help, version or a body-less command with text. Otherwise it checks the argument rule
 * and required flags before calling the body with a ParsedInvocation. answerWithoutRunning follows
 * the same path up to the text answer, prints nothing, and gives up on any parse failure.
 */
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <optional>
#include <ostream>
#include <stdexcept>

#include "cli/builtins.h"
#include "cli/command.h"
#include "cli/flags.h"
#include "cli/help.h"
#include "cli/invocation.h"
#include "cli/resolve.h"
#include "cli/suggest.h"
#include "support/quote.h"

namespace quorva::cli {

// A name missing from the parsed values throws logic_error naming the command's path, so reading
// an undeclared flag fails loudly instead of reading as empty.
const std::string& ParsedInvocation::value(std::string_view name) const {
  auto it = line_.values.find(name);
  if (it == line_.values.end()) {
    throw std::logic_error(
        fmt::format("{} reads the flag --{}, which it does not declare", support::quote(command_.path()), name));
  }
  return it->second;
}

std::string ParsedInvocation::flagText(std::string_view name) const { return value(name); }

// Only the exact text "true" reads as true; "1" or "TRUE" read as false.
bool ParsedInvocation::flagBool(std::string_view name) const { return value(name) == "true"; }

long long ParsedInvocation::flagInt(std::string_view name) const {
  // Values were validated when parsed; a default that is not a number reads as 0.
  const std::string& text = value(name);
  long long n = 0;
  // The from_chars result is ignored: out-of-range or non-numeric text leaves n at 0, and text
  // with a numeric prefix such as "12x" reads as 12.
  std::from_chars(text.data(), text.data() + text.size(), n);
  return n;
}

bool ParsedInvocation::flagChanged(std::string_view name) const {
  (void)value(name);
  return line_.changed.contains(name);
}

namespace {

// Suggestions, when there are any, follow as tab-indented lines under "Did you mean this?".
Error unknownCommand(const Command& command, const std::string& word) {
  std::string suggestions;
  auto names = suggestionsFor(command, word);
  if (!names.empty()) {
    suggestions = "\n\nDid you mean this?\n";
    for (const auto& n : names) suggestions += "\t" + n + "\n";
  }
  return Error{
      fmt::format("unknown command {} for {}{}", support::quote(word), support::quote(command.path()), suggestions)};
}

// For example, exactly(1) with 2 arguments fails with "accepts 1 arg(s), received 2", and
// atMost(2) with 3 fails with "accepts at most 2 arg(s), received 3".
Result<> checkArgs(const ArgRule& rule, std::size_t received) {
  switch (rule.kind) {
    case ArgRule::Kind::any:
      return {};
    case ArgRule::Kind::exactly:
      if (received != static_cast<std::size_t>(rule.n)) {
        return fail(fmt::format("accepts {} arg(s), received {}", rule.n, received));
      }
      return {};
    case ArgRule::Kind::atMost:
      if (received > static_cast<std::size_t>(rule.n)) {
        return fail(fmt::format("accepts at most {} arg(s), received {}", rule.n, received));
      }
      return {};
  }
  return {};
}

// Names are sorted so the message does not depend on declaration order: missing "store" and "dir"
// read as required flag(s) "dir", "store" not set.
Result<> checkRequired(const std::vector<FlagSpec>& specs, const ParsedLine& line) {
  std::vector<std::string> missing;
  for (const auto& s : specs) {
    if (s.flag.required && !line.changed.contains(s.flag.name)) missing.push_back(s.flag.name);
  }
  if (missing.empty()) return {};
  std::ranges::sort(missing);
  std::string names;
  for (const auto& m : missing) names += (names.empty() ? "" : "\", \"") + m;
  return fail(fmt::format("required flag(s) \"{}\" not set", names));
}

// The help or version text that is the whole answer to a parsed command line,
// or nothing when its body is to run.
std::optional<std::string> textAnswer(const Command& command, ParsedLine& line) {
  // operator[] inserts an empty value for an absent key, which is why the line is taken non-const.
  // Help and version flags are ignored for commands that take every word as an argument.
  if (!command.disableFlagParsing) {
    if (line.values["help"] == "true") return helpText(command);
    if (!command.version.empty() && line.values["version"] == "true") {
      return fmt::format("{} version {}\n", command.name(), command.version);
    }
  }
  // A command without a body, such as the root or a group, answers with its help.
  if (!command.body) return helpText(command);
  return std::nullopt;
}

Result<ParsedLine> parseLine(const Command& command, const std::vector<FlagSpec>& specs,
                             const std::vector<std::string>& rest) {
  // The words go through untouched as positionals, so nothing is parsed and parsing cannot fail.
  if (command.disableFlagParsing) {
    ParsedLine line;
    line.positionals = rest;
    return line;
  }
  return parseFlags(specs, rest);
}

// Steps after the command is known; an error here is reported with the command's usage.
Result<> run(Command& root, Command& command, const std::vector<std::string>& rest, std::ostream& out,
             std::ostream& err) {
  auto specs = flagsOf(command);
  auto parsed = parseLine(command, specs, rest);
  if (!parsed) return std::unexpected(parsed.error());
  ParsedLine line = std::move(*parsed);
  if (auto text = textAnswer(command, line)) {
    out << *text;
    return {};
  }
  if (auto r = checkArgs(command.args, line.positionals.size()); !r) return r;
  if (auto r = checkRequired(specs, line); !r) return r;
  ParsedInvocation invocation(root, command, std::move(line), out, err);
  return command.body(invocation);
}

}  // namespace

std::optional<std::string> answerWithoutRunning(Command& root, const std::vector<std::string>& args) {
  addBuiltinCommands(root);
  Resolution r = resolve(root, args);
  // The unknown-command case is left for execute to report, so nothing is answered here.
  if (r.command == &root && !root.children().empty() && r.strayWord) return std::nullopt;
  auto parsed = parseLine(*r.command, flagsOf(*r.command), r.rest);
  if (!parsed) return std::nullopt;
  return textAnswer(*r.command, *parsed);
}

Result<> execute(Command& root, const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  addBuiltinCommands(root);
  Resolution r = resolve(root, args);
  // The error is printed here with a pointer to --help rather than the usage text, because run()
  // is never reached.
  if (r.command == &root && !root.children().empty() && r.strayWord) {
    Error e = unknownCommand(root, *r.strayWord);
    err << "Error: " << e.message << '\n' << fmt::format("Run '{} --help' for usage.\n", root.path());
    return std::unexpected(std::move(e));
  }
  auto result = run(root, *r.command, r.rest, out, err);
  // A silentExit error is not printed, but it is still returned so the caller can choose the exit
  // status.
  if (!result && result.error().kind != ErrorKind::silentExit) {
    err << "Error: " << result.error().message << '\n' << usageText(*r.command) << '\n';
  }
  return result;
}

}  // namespace quorva::cli
