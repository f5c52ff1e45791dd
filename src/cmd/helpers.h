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

// ActiveStore, or the four-line no-active-store error.
Result<std::string> activeStoreID(const config::Config& config);

config::Location configLocation(const Context& ctx);

}  // namespace quorva::cmd
