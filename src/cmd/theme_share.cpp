#include "cmd/commands.h"
#include "cmd/helpers.h"

namespace quorva::cmd {

CommandPtr newThemeOpenCommand(Context& ctx) {
  auto c = std::make_unique<cli::Command>("open [theme-id]", "Open the theme preview in browser");
  c->args = cli::ArgRule::atMost(1);
  c->flags = {{"editor", 0, cli::FlagType::boolean, "false", "Open theme editor instead of preview"}};
  c->body = requireAuth(ctx, [](const cli::Invocation&, config::Config&, api::Client&) -> Result<> {
    return notImplemented("theme open");
  });
  return c;
}

CommandPtr newThemeShareCommand(Context& ctx) {
  auto c = std::make_unique<cli::Command>("share", "Generate a shareable preview URL for clients");
  c->longHelp =
      "Creates a unique preview link that anyone can use to view your dev store.\n"
      "\n"
      "The link is read-only, requires no login, and expires after 7 days by default.\n"
      "Share it with clients for design review and feedback.";
  c->flags = {{"expires", 0, cli::FlagType::integer, "7", "Link expiry in days (max 30)"}};
  c->body = requireAuth(ctx, [](const cli::Invocation&, config::Config&, api::Client&) -> Result<> {
    return notImplemented("theme share");
  });
  return c;
}

}  // namespace quorva::cmd
