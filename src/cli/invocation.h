#pragma once
// The Invocation the parser hands to bodies. The parser's own commands (help,
// completion) also reach the output streams and the root through it.

#include <iosfwd>

#include "cli/command.h"
#include "cli/flags.h"

namespace quorva::cli {

class ParsedInvocation final : public Invocation {
 public:
  ParsedInvocation(Command& root, const Command& command, ParsedLine line, std::ostream& out, std::ostream& err)
      : root_(root), command_(command), line_(std::move(line)), out_(out), err_(err) {}

  const Command& command() const override { return command_; }
  const std::vector<std::string>& args() const override { return line_.positionals; }
  std::string flagText(std::string_view name) const override;
  bool flagBool(std::string_view name) const override;
  long long flagInt(std::string_view name) const override;
  bool flagChanged(std::string_view name) const override;

  Command& root() const { return root_; }
  std::ostream& out() const { return out_; }
  std::ostream& err() const { return err_; }

 private:
  const std::string& value(std::string_view name) const;

  Command& root_;
  const Command& command_;
  ParsedLine line_;
  std::ostream& out_;
  std::ostream& err_;
};

}  // namespace quorva::cli
