#pragma once
// The authenticated command gate and the store helpers every store-bound command shares.

#include <concepts>
#include <functional>
#include <string>
#include <string_view>

#include "cli/command.h"
#include "cmd/context.h"
#include "config/config.h"

namespace quorva::api {
class Client;
struct RateLimitWaits;
}

namespace quorva::support {
class LineWriter;
}

namespace quorva::cmd {

// What a gated body works with, decided once before it runs.
struct Session {
  config::Config& config;     // the credentials as loaded, environment applied; store create and use save them
  const api::Client& client;  // the command's one Client
  std::string store;          // the store the command works on (selectedStore); empty when none is selected
  // Standard error, line by line: shared with the client's rate-limit lines,
  // so a body whose threads print to standard error writes through it too.
  support::LineWriter* errLines = nullptr;
};

using GatedBody = std::function<Result<>(const cli::Invocation&, Session&)>;

// The flags the login gate reads to decide the store, before any body runs.
struct StoreFlags {
  std::string store;        // --store, any form
  std::string environment;  // --environment; empty for the default
};
StoreFlags readStoreFlags(const cli::Invocation& invocation);

// For the listings whose only option is --json: one JSON document on standard output.
struct JSONOutputOptions {
  bool json = false;
};
JSONOutputOptions readJSONOutputOptions(const cli::Invocation& invocation);
cli::Flag jsonOutputFlag();

// Whether a command that does damage asks first: only a person at a terminal
// (standard input and output both) who did not give --yes is asked.
bool asksBeforeDamage(const Context& ctx, bool yes);
cli::Flag yesFlag();
// Asks "<question> [y/N] " and reads one line: success for "y" or "yes" in any
// case; else "Cancelled." and a silent exit with status 1.
Result<> confirmDamage(Context& ctx, std::string_view question);

// Wraps a body that needs a login: loads credentials, refuses without a token,
// builds the Client, decides the store, then runs the body.
cli::Body requireAuth(Context& ctx, GatedBody body);

// The shape of every command: `readOptions(invocation)` fills the command's
// options record, then `run(ctx, options)` runs. The same reader becomes the
// command's `readOptions`, so what a test checks is what the body reads.
template <class ReadOptions, class Run>
void setBody(cli::Command& command, Context& ctx, ReadOptions readOptions, Run run) {
  command.readOptions = [readOptions](const cli::Invocation& invocation) { (void)readOptions(invocation); };
  command.body = [&ctx, readOptions, run](const cli::Invocation& invocation) {
    return run(ctx, readOptions(invocation));
  };
}

// The same for a command without flags or arguments: `run(ctx)`.
template <class Run>
  requires std::invocable<Run&, Context&>
void setBody(cli::Command& command, Context& ctx, Run run) {
  command.readOptions = [](const cli::Invocation&) {};
  command.body = [&ctx, run](const cli::Invocation&) { return run(ctx); };
}

// The same behind the login gate: `run(ctx, options, session)`. The reader
// also reads the gate's own flags.
template <class ReadOptions, class Run>
void setGatedBody(cli::Command& command, Context& ctx, ReadOptions readOptions, Run run) {
  command.readOptions = [readOptions](const cli::Invocation& invocation) {
    (void)readStoreFlags(invocation);
    (void)readOptions(invocation);
  };
  command.body =
      requireAuth(ctx, GatedBody([&ctx, readOptions, run](const cli::Invocation& invocation, Session& session) {
                    return run(ctx, readOptions(invocation), session);
                  }));
}

// A gated command without flags or arguments: `run(ctx, session)`.
template <class Run>
  requires std::invocable<Run&, Context&, Session&>
void setGatedBody(cli::Command& command, Context& ctx, Run run) {
  command.readOptions = [](const cli::Invocation& invocation) { (void)readStoreFlags(invocation); };
  command.body = requireAuth(
      ctx, GatedBody([&ctx, run](const cli::Invocation&, Session& session) { return run(ctx, session); }));
}

// The store a command works on, first found of: --store (any form, resolved
// through the platform), QUORVA_STORE, the credentials file's active store,
// and the selected environment of the nearest quorva.toml. Empty when none.
Result<std::string> selectedStore(const Context& ctx, const cli::Invocation& invocation, const config::Config& config,
                                  const api::Client& client);

// The store named by the selected environment of the nearest quorva.toml
// (from ctx.cwd up); empty when there is none. The environment is
// --environment, or "development". The value is taken as it stands: the
// Client encodes it as one request-path segment, so it cannot steer a request
// to another endpoint.
std::string projectStore(const Context& ctx, const cli::Invocation& invocation);

// Turns any form of --store (full id, 8-character short id, subdomain, host
// name, URL, display name) into the store's identifier.
Result<std::string> resolveStore(const api::Client& client, const std::string& value);

// The session's store, or the four-line no-active-store error.
Result<std::string> activeStoreID(const Session& session);

config::Location configLocation(const Context& ctx);

// "  waiting 3s: the platform asked to slow down", one line per wait, to `errLines`.
api::RateLimitWaits rateLimitWaits(const Context& ctx, support::LineWriter& errLines);

// Whether QUORVA_DEBUG asks for every exchange with the platform to be traced.
bool debugTracing(const Context& ctx);

// The command's Client for `config`: the context's time limit, rate-limit
// waits told on `errLines`, and with QUORVA_DEBUG each exchange traced there.
api::Client newClient(const Context& ctx, const config::Config& config, support::LineWriter& errLines);

// The store admin's theme editor, https://<storeURL>/admin/themes/…: for
// `themeID`, or for the store's current theme when it is empty.
std::string themeEditorURL(std::string_view storeURL, std::string_view themeID = {});

}  // namespace quorva::cmd
