#include "cmd/commands.h"

namespace quorva::cmd {

CommandPtr newThemePackageCommand(Context& ctx) {
  auto c = std::make_unique<cli::Command>("package", "Create a ZIP file for marketplace submission");
  c->longHelp =
      "Validates your theme and creates a ZIP file ready for upload.\n"
      "\n"
      "Runs theme check first. If errors exist, packaging is aborted.\n"
      "The ZIP is named {name}-{version}.zip based on theme.json.";
  c->flags = {
      {"path", 0, cli::FlagType::text, ".", "Theme directory"},
      {"output", 0, cli::FlagType::text, "", "Output ZIP path (default: {name}-{version}.zip)"},
      {"no-check", 0, cli::FlagType::boolean, "false", "Skip theme check (not recommended)"},
  };
  c->body = [&ctx](const cli::Invocation&) -> Result<> {
    (void)ctx;
    return notImplemented("theme package");
  };
  return c;
}

}  // namespace quorva::cmd
