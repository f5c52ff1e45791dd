#pragma once
// The command tree: what a command declares (usage, help, argument rule,
// flags, body) and what its body receives (an Invocation). Parsing, help,
// suggestions and completion live beside this file; command bodies live in
// src/cmd/ and only see this header.

#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.h"

namespace quorva::cli {

enum class FlagType { text, boolean, integer };

struct Flag {
  std::string name;        // without dashes: "dir"
  char shorthand = 0;      // 0 when the flag has no one-letter form
  FlagType type = FlagType::text;
  std::string defaultValue;  // "" / "false" / "0" style text of the default
  std::string help;
  bool required = false;
  // For a text flag that may stand alone: its value when given without
  // "=value" (`--poll` for `--poll=500ms`). Empty: the flag takes the next word.
  std::string bareValue{};
};

struct ArgRule {
  enum class Kind { any, exactly, atMost };
  Kind kind = Kind::any;
  int n = 0;

  static ArgRule anyArgs() { return {}; }
  static ArgRule exactly(int n) { return {Kind::exactly, n}; }
  static ArgRule atMost(int n) { return {Kind::atMost, n}; }
};

class Command;

// A page of help that is not a command (`help environment`): a name, the line
// that lists it, and its text.
struct HelpTopic {
  std::string name;
  std::string shortHelp;
  std::string text;
};

// What a body receives: the command that runs, its positional arguments and
// the parsed values of its own and its inherited flags.
class Invocation {
 public:
  virtual ~Invocation() = default;
  virtual const Command& command() const = 0;
  virtual const std::vector<std::string>& args() const = 0;
  // Value of a flag (own or inherited); the default when not given on the command line.
  // Reading a flag the command does not accept is a fault in the program, not in
  // the command line: it throws std::logic_error instead of reading as empty.
  virtual std::string flagText(std::string_view name) const = 0;
  virtual bool flagBool(std::string_view name) const = 0;
  virtual long long flagInt(std::string_view name) const = 0;
  // True when the flag was given on the command line.
  virtual bool flagChanged(std::string_view name) const = 0;
};

using Body = std::function<Result<>(const Invocation&)>;

class Command {
 public:
  std::string use;        // "rename [theme-id] [new-name]": the first word is the name
  std::string shortHelp;
  std::string longHelp;
  ArgRule args;
  Body body;              // empty for the root and the groups: they print their help
  // Reads from an invocation everything `body` reads (flags, arguments) and
  // runs nothing: set beside `body`, so a test can hold every command's reads
  // against the flags it declares.
  std::function<void(const Invocation&)> readOptions;
  std::vector<Flag> flags;            // this command's own
  std::vector<Flag> persistentFlags;  // inherited by every command below
  std::string version;                // only the root has one
  bool hidden = false;                // left out of help listings, suggestions and completion
  // Every word after the command path is a positional argument (no flags, no --help).
  bool disableFlagParsing = false;
  // Only the root's are read: what `help <topic>` shows beside the commands.
  std::vector<HelpTopic> helpTopics;

  Command() = default;
  Command(std::string use, std::string shortHelp) : use(std::move(use)), shortHelp(std::move(shortHelp)) {}

  // Appends a subcommand and returns it.
  Command& add(std::unique_ptr<Command> child);
  // Leaves this command's subcommands to be added by `fill` when they are first
  // looked at, so a run that never goes below it (the root's help, the version,
  // any other group) does not build them: start-up is most of a short command.
  void addLater(std::function<void(Command&)> fill) { fill_ = std::move(fill); }
  std::string name() const;
  std::string path() const;  // "quorva theme check"
  // The direct subcommand called `name`, or null.
  Command* find(std::string_view name) const;
  Command* parent() const { return parent_; }
  const std::vector<std::unique_ptr<Command>>& children() const {
    fillNow();
    return children_;
  }

 private:
  void fillNow() const;

  Command* parent_ = nullptr;
  std::vector<std::unique_ptr<Command>> children_;
  mutable std::function<void(Command&)> fill_;
};

// Runs one invocation over `args` (the program name excluded): resolves the
// command, parses flags, handles help and version, checks the argument rule
// and required flags, then runs the body. The parser's own output (help,
// version, "Error: ..." with usage) goes to `out`/`err`; the error, if any, is
// returned so the entry point can print it once more and choose the status.
Result<> execute(Command& root, const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// What `execute` would print for `args` when that is all it would do (help or
// version text, answered without running a body), or nothing otherwise.
std::optional<std::string> answerWithoutRunning(Command& root, const std::vector<std::string>& args);

}  // namespace quorva::cli
