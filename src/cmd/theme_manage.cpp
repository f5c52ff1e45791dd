#include "cmd/commands.h"
#include "cmd/helpers.h"

namespace quorva::cmd {

namespace {
cli::Body pending(Context& ctx, const char* what) {
  return requireAuth(ctx, [what](const cli::Invocation&, config::Config&, api::Client&) -> Result<> {
    return notImplemented(what);
  });
}
}  // namespace

CommandPtr newThemeListCommand(Context& ctx) {
  auto c = std::make_unique<cli::Command>("list", "List all themes on the active dev store");
  c->flags = {{"json", 0, cli::FlagType::boolean, "false", "Output as JSON"}};
  c->body = pending(ctx, "theme list");
  return c;
}

CommandPtr newThemeInfoCommand(Context& ctx) {
  auto c = std::make_unique<cli::Command>("info [theme-id]", "Show details about a theme on the active dev store");
  c->args = cli::ArgRule::atMost(1);
  c->flags = {{"json", 0, cli::FlagType::boolean, "false", "Output as JSON"}};
  c->body = pending(ctx, "theme info");
  return c;
}

CommandPtr newThemePublishCommand(Context& ctx) {
  auto c = std::make_unique<cli::Command>("publish [theme-id]", "Set a theme as the live theme on the active dev store");
  c->args = cli::ArgRule::atMost(1);
  c->body = pending(ctx, "theme publish");
  return c;
}

CommandPtr newThemeDuplicateCommand(Context& ctx) {
  auto c = std::make_unique<cli::Command>("duplicate [theme-id]", "Create a copy of a theme on the active dev store");
  c->args = cli::ArgRule::exactly(1);
  c->flags = {{"name", 0, cli::FlagType::text, "", "Name for the duplicate"}};
  c->body = pending(ctx, "theme duplicate");
  return c;
}

CommandPtr newThemeDeleteCommand(Context& ctx) {
  auto c = std::make_unique<cli::Command>("delete [theme-id]", "Delete a theme from the active dev store");
  c->args = cli::ArgRule::exactly(1);
  c->flags = {{"force", 0, cli::FlagType::boolean, "false", "Force delete even if live theme"}};
  c->body = pending(ctx, "theme delete");
  return c;
}

CommandPtr newThemeRenameCommand(Context& ctx) {
  auto c = std::make_unique<cli::Command>("rename [theme-id] [new-name]", "Rename a theme on the active dev store");
  c->args = cli::ArgRule::exactly(2);
  c->body = pending(ctx, "theme rename");
  return c;
}

}  // namespace quorva::cmd
