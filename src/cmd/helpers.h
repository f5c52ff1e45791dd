#pragma once
// The authenticated command gate and the store helpers every store-bound command shares.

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

// Lets the selected environment of the nearest quorva.toml (from ctx.cwd up)
// fill config.ActiveStore when no other source has set it. The environment is
// --environment, or "development". A store value that could not be a single
// request-path segment (it would steer API calls elsewhere) is not taken, and
// a warning says so on standard error.
void applyTomlConfig(const Context& ctx, const cli::Invocation& invocation, config::Config& config);

// Turns any form of --store (full id, 8-character short id, subdomain, host
// name, URL, display name) into the store's identifier.
Result<std::string> resolveStore(const api::Client& client, const std::string& value);

// ActiveStore, or the four-line no-active-store error.
Result<std::string> activeStoreID(const config::Config& config);

config::Location configLocation(const Context& ctx);

}  // namespace quorva::cmd
