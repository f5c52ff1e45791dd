#include "cmd/commands.h"
#include "cmd/helpers.h"

namespace quorva::cmd {

CommandPtr newAppInitCommand(Context& ctx) {
  auto c = std::make_unique<cli::Command>("init", "Scaffold an quorva.app.toml in the current directory");
  c->flags = {
      {"name", 0, cli::FlagType::text, "", "App name"},
      {"handle", 0, cli::FlagType::text, "", "App handle (lowercase, hyphen-separated)"},
      {"force", 0, cli::FlagType::boolean, "false", "Overwrite an existing quorva.app.toml"},
  };
  c->body = [&ctx](const cli::Invocation&) -> Result<> {
    (void)ctx;
    return notImplemented("app init");
  };
  return c;
}

CommandPtr newAppLinkCommand(Context& ctx) {
  auto c = std::make_unique<cli::Command>("link [handle]", "Bind the local manifest to an existing app on Quorva");
  c->args = cli::ArgRule::atMost(1);
  c->flags = {{"pull", 0, cli::FlagType::boolean, "false", "Overwrite local manifest with server config after linking"}};
  c->body = requireAuth(ctx, [](const cli::Invocation&, config::Config&, api::Client&) -> Result<> {
    return notImplemented("app link");
  });
  return c;
}

CommandPtr newAppDeployCommand(Context& ctx) {
  auto c = std::make_unique<cli::Command>("deploy", "Push the local manifest to Quorva");
  c->flags = {
      {"dry-run", 0, cli::FlagType::boolean, "false", "Show what would change without pushing"},
      {"yes", 'y', cli::FlagType::boolean, "false", "Skip the confirmation prompt"},
  };
  c->body = requireAuth(ctx, [](const cli::Invocation&, config::Config&, api::Client&) -> Result<> {
    return notImplemented("app deploy");
  });
  return c;
}

CommandPtr newAppInfoCommand(Context& ctx) {
  auto c = std::make_unique<cli::Command>("info", "Show the server-side state of the linked app");
  c->body = requireAuth(ctx, [](const cli::Invocation&, config::Config&, api::Client&) -> Result<> {
    return notImplemented("app info");
  });
  return c;
}

}  // namespace quorva::cmd
