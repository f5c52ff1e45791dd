#include "cmd/commands.h"

namespace quorva::cmd {

CommandPtr newThemeCheckCommand(Context& ctx) {
  auto c = std::make_unique<cli::Command>("check", "Validate theme structure and Liquid syntax");
  c->longHelp =
      "Checks the current theme directory for errors and warnings.\n"
      "\n"
      "Validates:\n"
      "  ✓ Required files (layout/theme.liquid, templates/index.liquid, etc.)\n"
      "  ✓ Liquid syntax (balanced tags)\n"
      "  ✓ No external CDN links\n"
      "  ✓ No hardcoded API keys\n"
      "  ✓ File size limits (10MB total, 2MB per image)\n"
      "  ✓ JSON validity\n"
      "  ✓ theme.json manifest";
  c->flags = {
      {"path", 0, cli::FlagType::text, ".", "Theme directory to check"},
      {"json", 0, cli::FlagType::boolean, "false", "Output as JSON"},
      {"fail-on-warning", 0, cli::FlagType::boolean, "false", "Exit with error if warnings exist"},
  };
  c->body = [&ctx](const cli::Invocation&) -> Result<> {
    (void)ctx;
    return notImplemented("theme check");
  };
  return c;
}

}  // namespace quorva::cmd
