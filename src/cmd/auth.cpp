#include "cmd/commands.h"
#include "cmd/helpers.h"

namespace quorva::cmd {

CommandPtr newAuthLoginCommand(Context& ctx) {
  auto c = std::make_unique<cli::Command>("login", "Log in to your Quorva account via browser");
  c->flags = {{"api-url", 0, cli::FlagType::text, "", "Override the API URL (default: http://localhost:4000)"}};
  c->body = [&ctx](const cli::Invocation&) -> Result<> {
    (void)ctx;
    return notImplemented("auth login");
  };
  return c;
}

CommandPtr newAuthLogoutCommand(Context& ctx) {
  auto c = std::make_unique<cli::Command>("logout", "Log out and clear stored credentials");
  c->body = [&ctx](const cli::Invocation&) -> Result<> {
    (void)ctx;
    return notImplemented("auth logout");
  };
  return c;
}

CommandPtr newAuthWhoamiCommand(Context& ctx) {
  auto c = std::make_unique<cli::Command>("whoami", "Show the currently authenticated user");
  c->body = [&ctx](const cli::Invocation&) -> Result<> {
    (void)ctx;
    return notImplemented("auth whoami");
  };
  return c;
}

}  // namespace quorva::cmd
