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

CommandPtr newStoreListCommand(Context& ctx) {
  auto c = std::make_unique<cli::Command>("list", "List your dev stores");
  c->body = pending(ctx, "store list");
  return c;
}

CommandPtr newStoreCreateCommand(Context& ctx) {
  auto c = std::make_unique<cli::Command>("create [name]", "Create a new dev store");
  c->args = cli::ArgRule::exactly(1);
  c->flags = {
      {"type", 0, cli::FlagType::text, "beauty", "Store type (beauty, skincare, serums, home_decor, mobile_accessories)"},
      {"plan", 0, cli::FlagType::text, "enterprise", "Simulated plan (starter, pro, enterprise)"},
  };
  c->body = pending(ctx, "store create");
  return c;
}

CommandPtr newStoreUseCommand(Context& ctx) {
  auto c = std::make_unique<cli::Command>("use [store-id]", "Set the active dev store for theme commands");
  c->args = cli::ArgRule::exactly(1);
  c->body = pending(ctx, "store use");
  return c;
}

CommandPtr newStoreOpenCommand(Context& ctx) {
  auto c = std::make_unique<cli::Command>("open", "Open the active dev store in browser");
  c->body = pending(ctx, "store open");
  return c;
}

CommandPtr newStoreResetCommand(Context& ctx) {
  auto c = std::make_unique<cli::Command>("reset", "Reset the active dev store's sample data");
  c->body = pending(ctx, "store reset");
  return c;
}

}  // namespace quorva::cmd
