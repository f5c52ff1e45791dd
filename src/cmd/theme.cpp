#include "cmd/commands.h"
#include "cmd/helpers.h"

namespace quorva::cmd {

CommandPtr newThemePushCommand(Context& ctx) {
  auto c = std::make_unique<cli::Command>("push", "Upload all theme files to the active dev store");
  c->flags = {
      {"dir", 0, cli::FlagType::text, ".", "Theme directory to push"},
      {"json", 0, cli::FlagType::boolean, "false", "Output as JSON (for CI/CD)"},
  };
  c->body = requireAuth(ctx, [](const cli::Invocation&, config::Config&, api::Client&) -> Result<> {
    return notImplemented("theme push");
  });
  return c;
}

CommandPtr newThemePullCommand(Context& ctx) {
  auto c = std::make_unique<cli::Command>("pull", "Download theme files from the active dev store");
  c->flags = {{"dir", 0, cli::FlagType::text, ".", "Directory to pull files into"}};
  c->body = requireAuth(ctx, [](const cli::Invocation&, config::Config&, api::Client&) -> Result<> {
    return notImplemented("theme pull");
  });
  return c;
}

CommandPtr newThemeFilesCommand(Context& ctx) {
  auto c = std::make_unique<cli::Command>("files", "List theme files on the active dev store");
  c->body = requireAuth(ctx, [](const cli::Invocation&, config::Config&, api::Client&) -> Result<> {
    return notImplemented("theme files");
  });
  return c;
}

}  // namespace quorva::cmd
