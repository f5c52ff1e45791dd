#pragma once
// The authenticated command gate and the store helpers every store-bound command shares.

#include <concepts>
#include <functional>
#include <string>

#include "cli/command.h"
#include "cmd/context.h"
#include "config/config.h"

namespace quorva::api {
class Client;
}

namespace quorva::cmd {

using GatedBody = std::function<Result<>(const cli::Invocation&, config::Config&, api::Client&)>;

// Wraps a body that needs a login: loads credentials, refuses without a token,
// applies quorva.toml and --store, builds the Client, then runs the body.
cli::Body requireAuth(Context& ctx, GatedBody body);

// The shape of a gated command: `readOptions(invocation)` fills the command's
// options record, then `run(ctx, options, config, client)` runs behind the gate.
template <class ReadOptions, class Run>
cli::Body requireAuth(Context& ctx, ReadOptions readOptions, Run run) {
  return requireAuth(ctx, GatedBody([&ctx, readOptions, run](const cli::Invocation& invocation,
                                                            config::Config& config, api::Client& client) {
                       return run(ctx, readOptions(invocation), config, client);
                     }));
}

// The same for a gated command without flags or arguments: `run(ctx, config, client)`.
template <class Run>
  requires std::invocable<Run&, Context&, config::Config&, api::Client&>
cli::Body requireAuth(Context& ctx, Run run) {
  return requireAuth(ctx, GatedBody([&ctx, run](const cli::Invocation&, config::Config& config, api::Client& client) {
                       return run(ctx, config, client);
                     }));
}

// Lets the selected environment of the nearest quorva.toml (from ctx.cwd up)
// fill config.ActiveStore when no other source has set it. The environment is
// --environment, or "development". The store value is taken as it stands: the
// Client encodes it as one request-path segment, so it cannot steer a request
// to another endpoint.
void applyTomlConfig(const Context& ctx, const cli::Invocation& invocation, config::Config& config);

// Turns any form of --store (full id, 8-character short id, subdomain, host
// name, URL, display name) into the store's identifier.
Result<std::string> resolveStore(const api::Client& client, const std::string& value);

// ActiveStore, or the four-line no-active-store error.
Result<std::string> activeStoreID(const config::Config& config);

config::Location configLocation(const Context& ctx);

}  // namespace quorva::cmd
