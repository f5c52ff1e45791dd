#include "cmd/commands.h"

namespace quorva::cmd {

CommandPtr newThemeInitCommand(Context& ctx) {
  auto c = std::make_unique<cli::Command>("init [name]", "Scaffold a new Wren theme in the current directory");
  c->longHelp = "Downloads the Wren starter theme from Quorva and scaffolds it in a new directory, ready to edit.";
  c->args = cli::ArgRule::atMost(1);
  c->body = [&ctx](const cli::Invocation&) -> Result<> {
    (void)ctx;
    return notImplemented("theme init");
  };
  return c;
}

}  // namespace quorva::cmd
