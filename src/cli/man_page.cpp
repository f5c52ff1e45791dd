/*
 * Writes roff man pages for a command tree. manPages registers the built-in commands, then
 * addPages walks the visible commands depth first, and page assembles each one from the same
 * sources help uses: visibleChildren, flagsOf, flagTypeWord and flagDefaultNote. Every piece of
 * user text passes through roffEscape. roffBlock turns help paragraphs into filled text (.PP) or
 * no-fill blocks (.nf/.fi), and flagSection and synopsis build the option and usage sections.
 */
#include "cli/man_page.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "cli/builtins.h"
#include "cli/flags.h"
#include "cli/help.h"
#include "support/utf8.h"

namespace quorva::cli {

namespace {

// The command path with spaces turned into hyphens, e.g. "app deploy" under a root "x" becomes
// "x-app-deploy".
std::string pageName(const Command& command) {
  std::string name = command.path();
  std::ranges::replace(name, ' ', '-');
  return name;
}

std::string upper(std::string text) {
  // The cast to unsigned char is needed because std::toupper is undefined for negative values
  // other than EOF.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Help texts are laid out for a terminal: paragraphs of plain lines, with
// examples and lists indented. Plain lines are filled as paragraphs; indented
// runs keep their lines, as --help shows them.
std::string roffBlock(std::string_view text) {
  // literal tracks whether a .nf block is open. pendingParagraph delays the .PP for a blank line
  // until the next text line, so repeated blank lines emit a single .PP, and a blank line before
  // any output emits none because out is still empty.
  std::string out;
  bool literal = false;
  bool pendingParagraph = false;
  while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    if (line.empty()) {
      // A blank line closes any open no-fill block.
      if (literal) out += ".fi\n";
      literal = false;
      pendingParagraph = !out.empty();
      continue;
    }
    const bool indented = line.front() == ' ' || line.front() == '\t';
    if (pendingParagraph) out += ".PP\n";
    pendingParagraph = false;
    // Example: "Run:\n  x deploy\nDone" gives "Run:", ".nf", "  x deploy", ".fi", "Done", with the
    // indented line keeping its leading spaces.
    if (indented && !literal) out += ".nf\n";
    if (!indented && literal) out += ".fi\n";
    literal = indented;
    out += roffEscape(line);
    out += '\n';
  }
  // Closes a no-fill block that the last line left open.
  if (literal) out += ".fi\n";
  return out;
}

// \fB switches to bold and \fR back to roman; the text between them is escaped.
std::string bold(std::string_view text) { return "\\fB" + roffEscape(text) + "\\fR"; }

std::string flagEntry(const Flag& flag) {
  // Mirrors the flagTable label; \fI sets the value word in italic.
  std::string head = flag.shorthand != 0 ? bold(fmt::format("-{}", flag.shorthand)) + ", " : "";
  head += bold("--" + flag.name);
  if (auto word = flagTypeWord(flag.type); !word.empty()) {
    const std::string value = "\\fI" + roffEscape(word) + "\\fR";
    head += flag.bareValue.empty() ? " " + value : "[=" + value + "]";
  }
  // .TP starts a tagged paragraph: the head line is the tag, and the help with its default note is
  // the indented body.
  return ".TP\n" + head + "\n" + roffEscape(flag.help + flagDefaultNote(flag)) + "\n";
}

// An empty list emits no section heading at all.
std::string flagSection(std::string_view title, std::vector<const Flag*> flags) {
  if (flags.empty()) return "";
  std::ranges::sort(flags, {}, &Flag::name);
  std::string out = fmt::format(".SH {}\n", title);
  for (const Flag* f : flags) out += flagEntry(*f);
  return out;
}

std::string synopsis(const Command& command, const std::vector<const Command*>& children) {
  std::string out = ".SH SYNOPSIS\n";
  if (command.body) {
    // The command's name is set in bold and the rest of `use` follows in plain text: rest is `use`
    // minus a prefix the length of the name, e.g. "link [handle]" gives " [handle]". std::min
    // keeps substr in range when `use` is shorter than the name.
    const std::string path = command.parent() ? command.parent()->path() + " " + command.name() : command.name();
    std::string rest = command.use.substr(std::min(command.use.size(), command.name().size()));
    if (!command.disableFlagParsing) rest += " [flags]";
    out += ".PP\n" + bold(path) + roffEscape(rest) + "\n";
  }
  if (!children.empty()) out += ".PP\n" + bold(command.path()) + " " + roffEscape("<command> [flags]") + "\n";
  return out;
}

std::string page(const Command& root, const Command& command) {
  const std::string name = pageName(command);
  const auto children = visibleChildren(command);
  const std::string source = root.version.empty() ? root.name() : root.name() + " " + root.version;
  // .TH fields: upper-cased title, section 1, an empty date, the root's name and version as
  // source, and the manual's title.
  std::string out = fmt::format(".TH \"{}\" \"1\" \"\" \"{}\" \"User Commands\"\n", roffEscape(upper(name)),
                                roffEscape(source));
  out += ".SH NAME\n" + roffEscape(name) + " \\- " + roffEscape(command.shortHelp) + "\n";
  out += synopsis(command, children);
  out += ".SH DESCRIPTION\n" + roffBlock(command.longHelp.empty() ? command.shortHelp : command.longHelp);
  if (!children.empty()) {
    out += ".SH COMMANDS\n";
    for (const Command* c : children) out += ".TP\n" + bold(c->path()) + "\n" + roffEscape(c->shortHelp) + "\n";
  }
  if (!command.disableFlagParsing) {
    std::vector<const Flag*> local, inherited;
    const auto specs = flagsOf(command);
    for (const auto& s : specs) (s.inherited ? inherited : local).push_back(&s.flag);
    out += flagSection("OPTIONS", std::move(local));
    out += flagSection("GLOBAL OPTIONS", std::move(inherited));
  }
  // Help topics become sections on the root's page only.
  if (&command == &root) {
    for (const auto& topic : root.helpTopics) out += ".SH " + roffEscape(upper(topic.name)) + "\n" + roffBlock(topic.text);
  }
  std::vector<std::string> seeAlso;
  if (command.parent() != nullptr) seeAlso.push_back(pageName(*command.parent()));
  for (const Command* c : children) seeAlso.push_back(pageName(*c));
  if (!seeAlso.empty()) {
    out += ".SH SEE ALSO\n";
    for (std::size_t i = 0; i < seeAlso.size(); ++i) {
      // Every entry but the last gets a trailing comma.
      out += bold(seeAlso[i]) + "(1)" + (i + 1 < seeAlso.size() ? "," : "") + "\n";
    }
  }
  return out;
}

// Because recursion goes through visibleChildren, a hidden command and everything below it gets no
// page.
void addPages(const Command& root, const Command& command, std::vector<ManPage>& pages) {
  pages.push_back({pageName(command), page(root, command)});
  for (const Command* c : visibleChildren(command)) addPages(root, *c, pages);
}

}  // namespace

std::string roffEscape(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    const char c = text.front();
    // A byte of 0x80 or above starts a multi-byte UTF-8 sequence; decodeRune gives the code point
    // and its width in bytes, so "✓" becomes \[u2713] and the output stays ASCII.
    if (static_cast<unsigned char>(c) >= 0x80) {
      auto decoded = support::decodeRune(text);
      out += fmt::format("\\[u{:04X}]", static_cast<std::uint32_t>(decoded.rune));
      text.remove_prefix(decoded.width);
      continue;
    }
    text.remove_prefix(1);
    switch (c) {
      case '\\':
        // \e prints a literal backslash.
        out += "\\e";
        break;
      case '-':
        // \- produces a real hyphen-minus, so options such as "--yes" copied from the page still
        // work.
        out += "\\-";
        break;
      // Typeset as they are typed, so a command copied from the page still runs.
      case '\'':
        out += "\\(aq";
        break;
      case '`':
        out += "\\(ga";
        break;
      case '.':
        // A line that starts with a dot would be a request.
        out += out.empty() || out.back() == '\n' ? "\\&." : ".";
        break;
      case '\t':
        // A tab becomes eight spaces so indented help keeps its layout in no-fill blocks.
        out += "        ";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::vector<ManPage> manPages(Command& root) {
  // Adding the built-ins here means they get pages too; it changes the tree, which is why root is
  // not const.
  addBuiltinCommands(root);
  std::vector<ManPage> pages;
  addPages(root, root, pages);
  return pages;
}

}  // namespace quorva::cli
