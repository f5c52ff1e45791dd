/*
 * Renders a command's --help and usage text from its declarations. usageText gathers the visible
 * subcommands through visibleChildren and the accepted flags through flagsOf, and splits the flags
 * into local and inherited tables that flagTable aligns. helpText puts the long or short help in
 * front of that. flagTypeWord and flagDefaultNote are also used by the man page writer, so both
 * outputs show flags in the same way.
 */
#include "cli/help.h"

#include <fmt/format.h>

#include <algorithm>

#include "cli/flags.h"
#include "support/quote.h"

namespace quorva::cli {

namespace {

// Trailing newlines, spaces and tabs are removed so the intro ends with exactly the "\n\n" that
// helpText adds.
std::string trimEnd(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\t')) text.pop_back();
  return text;
}

// flags is taken by value, so sorting it by name leaves the caller's order alone. The left column
// is padded to the widest label: "  -y, --yes" (11 characters) and "      --dry-run" (15) are both
// padded to 15, followed by three spaces and the help.
std::string flagTable(std::vector<const Flag*> flags) {
  std::ranges::sort(flags, {}, &Flag::name);
  std::vector<std::string> left;
  std::size_t width = 0;
  for (const Flag* f : flags) {
    // Six spaces stand in for "-x, " plus indent, so every "--" lines up in one column.
    std::string l = f->shorthand != 0 ? fmt::format("  -{}, --{}", f->shorthand, f->name) : "      --" + f->name;
    // A flag with a bareValue shows its value as optional ("[=string]"); booleans get no value
    // word at all.
    if (auto t = flagTypeWord(f->type); !t.empty()) l += f->bareValue.empty() ? " " + t : "[=" + t + "]";
    width = std::max(width, l.size());
    left.push_back(std::move(l));
  }
  std::string out;
  for (std::size_t i = 0; i < flags.size(); ++i) {
    out += fmt::format("{:<{}}   {}{}\n", left[i], width, flags[i]->help, flagDefaultNote(*flags[i]));
  }
  return out;
}

}  // namespace

std::string flagTypeWord(FlagType type) {
  switch (type) {
    case FlagType::text:
      return "string";
    case FlagType::integer:
      return "int";
    case FlagType::boolean:
      return "";
  }
  return "";
}

// The default is worth showing only when it is not the type's zero value.
std::string flagDefaultNote(const Flag& flag) {
  const std::string& d = flag.defaultValue;
  switch (flag.type) {
    case FlagType::text:
      return d.empty() ? "" : fmt::format(" (default {})", support::quote(d));
    case FlagType::integer:
      // An empty default or "0" counts as the integer zero and shows no note.
      return d.empty() || d == "0" ? "" : fmt::format(" (default {})", d);
    case FlagType::boolean:
      return d == "true" ? " (default true)" : "";
  }
  return "";
}

std::vector<const Command*> visibleChildren(const Command& command) {
  std::vector<const Command*> out;
  for (const auto& c : command.children()) {
    if (!c->hidden) out.push_back(c.get());
  }
  // Sorting by name makes the listing independent of the order in which the children were added.
  std::ranges::sort(out, {}, [](const Command* c) { return c->name(); });
  return out;
}

std::string usageText(const Command& command) {
  auto children = visibleChildren(command);
  std::string out = "Usage:\n";
  // The "[flags]" line appears only for a command with a body, and it is built from `use` so that
  // argument placeholders such as "[handle]" show; a command that only groups others gets just the
  // "[command]" line.
  if (command.body) {
    std::string line = command.parent() ? command.parent()->path() + " " + command.use : command.use;
    out += "  " + line + " [flags]\n";
  }
  if (!children.empty()) out += "  " + command.path() + " [command]\n";

  if (!children.empty()) {
    std::size_t width = 0;
    for (const Command* c : children) width = std::max(width, c->name().size());
    out += "\nAvailable Commands:\n";
    for (const Command* c : children) out += fmt::format("  {:<{}}   {}\n", c->name(), width, c->shortHelp);
  }

  // A command with flag parsing disabled lists no flags.
  if (!command.disableFlagParsing) {
    std::vector<const Flag*> local, inherited;
    auto specs = flagsOf(command);
    for (const auto& s : specs) (s.inherited ? inherited : local).push_back(&s.flag);
    if (!local.empty()) out += "\nFlags:\n" + flagTable(local);
    if (!inherited.empty()) out += "\nGlobal Flags:\n" + flagTable(inherited);
  }

  if (!children.empty()) {
    out += fmt::format("\nUse \"{} [command] --help\" for more information about a command.\n", command.path());
  }
  return out;
}

std::string helpText(const Command& command) {
  std::string intro = trimEnd(command.longHelp.empty() ? command.shortHelp : command.longHelp);
  std::string out;
  if (!intro.empty()) out = intro + "\n\n";
  return out + usageText(command);
}

}  // namespace quorva::cli
