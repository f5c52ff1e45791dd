#include "cmd/helpers.h"

namespace quorva::cmd {

config::Location configLocation(const Context& ctx) { return {ctx.homeDir(), ctx.getenv}; }

cli::Body requireAuth(Context& ctx, GatedBody body) {
  return [&ctx, body = std::move(body)](const cli::Invocation&) -> Result<> {
    (void)ctx;
    return notImplemented("login gate");
  };
}

Result<std::string> activeStoreID(const config::Config& config) {
  if (!config.ActiveStore.empty()) return config.ActiveStore;
  return fail(
      "no active store. Set one with:\n"
      "  quorva store use <store-id>\n"
      "  quorva theme dev --store=<subdomain>\n"
      "  Add store to quorva.toml");
}

}  // namespace quorva::cmd
