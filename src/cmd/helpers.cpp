/*
 * Builds what every store-bound command shares: a Client set up from the Context (its time limit,
 * rate-limit notices, and tracing when QUORVA_DEBUG asks for it), the choice of store, and the
 * yes/no prompt before damage. requireAuth ties these together for each run. It loads the
 * credentials, refuses without a login, builds one Client whose notices go through a LineWriter on
 * standard error, picks the store, and passes all of it to the body as a Session. The Session
 * refers to locals of that one call, so it is valid only while the body runs.
 */
#include "cmd/helpers.h"

#include <algorithm>
#include <ostream>

#include "api/client.h"
#include "cmd/prompt.h"
#include "projectenv/projectenv.h"
#include "support/line_writer.h"
#include "support/quote.h"
#include "support/text.h"

namespace quorva::cmd {

// Calls `ctx.homeDir()` on each use and passes its Result on unchecked, so a home directory that
// cannot be found is not reported here.
config::Location configLocation(const Context& ctx) { return {ctx.homeDir(), ctx.getenv}; }

// The announce lambda holds `errLines` by reference, so the returned waits must not outlive that
// writer. In `requireAuth`, both live in the same call.
api::RateLimitWaits rateLimitWaits(const Context& ctx, support::LineWriter& errLines) {
  return {
      .announce = [&errLines](std::chrono::seconds wait) {
        // A wait of 3 seconds prints "  waiting 3s: the platform asked to slow down".
        errLines.line("  waiting " + std::to_string(wait.count()) + "s: the platform asked to slow down");
      },
      .now = ctx.now,
  };
}

bool debugTracing(const Context& ctx) {
  auto value = ctx.getenv("QUORVA_DEBUG");
  // Any other value turns tracing on, including "false" or "no". Only an unset variable, "", or
  // "0" leaves it off.
  return value && !value->empty() && *value != "0";
}

api::Client newClient(const Context& ctx, const config::Config& config, support::LineWriter& errLines) {
  api::ExchangeTrace trace;
  // The trace stays empty unless debugging is on. When set, it captures `errLines` by reference,
  // so the Client must not outlive that writer.
  if (debugTracing(ctx)) trace = [&errLines](const std::string& line) { errLines.line(line); };
  return api::NewClient(config, ctx.requestTimeout, rateLimitWaits(ctx, errLines), std::move(trace),
                        api::networkFromEnvironment(ctx.getenv));
}

JSONOutputOptions readJSONOutputOptions(const cli::Invocation& invocation) {
  return {.json = invocation.flagBool("json")};
}

cli::Flag jsonOutputFlag() { return {"json", 0, cli::FlagType::boolean, "false", "Output as JSON"}; }

// `terminalIn` is -1 when standard input is not a terminal. So a pipe on either stream, or --yes,
// means no question is asked.
bool asksBeforeDamage(const Context& ctx, bool yes) { return !yes && ctx.terminalIn >= 0 && ctx.terminalOut; }

cli::Flag yesFlag() { return {"yes", 'y', cli::FlagType::boolean, "false", "Act without asking first at a terminal"}; }

Result<> confirmDamage(Context& ctx, std::string_view question) {
  ctx.out << question << " [y/N] ";
  // Flushed so the question appears before the read below blocks.
  ctx.out.flush();
  LineReader reader(ctx.in);
  // Example: " Yes " trims to "Yes" and lowercases to "yes", so the call succeeds. An empty line
  // (just Enter), "n" or end of input all cancel.
  const std::string answer = support::asciiLower(support::trimSpace(reader.readLine()));
  if (answer == "y" || answer == "yes") return {};
  ctx.out << "Cancelled.\n";
  return silentExit(1);
}

StoreFlags readStoreFlags(const cli::Invocation& invocation) {
  return {.store = invocation.flagText("store"), .environment = invocation.flagText("environment")};
}

std::string projectStore(const Context& ctx, const cli::Invocation& invocation) {
  // Returns empty when no quorva.toml is found from ctx.cwd upward. It also returns empty when the
  // chosen environment is not in that file, so the caller then has no store rather than an error.
  auto project = projectenv::Find(".", ctx.cwd);
  if (!project) return {};
  std::string name = readStoreFlags(invocation).environment;
  if (name.empty()) name = "development";
  auto env = project->GetEnvironment(name);
  return env ? env->Store : std::string();
}

Result<std::string> selectedStore(const Context& ctx, const cli::Invocation& invocation, const config::Config& config,
                                  const api::Client& client) {
  // Only --store goes through the platform to be resolved. The active store and the project store
  // are returned as written, without a request.
  if (std::string store = readStoreFlags(invocation).store; !store.empty()) return resolveStore(client, store);
  if (!config.ActiveStore.empty()) return config.ActiveStore;  // QUORVA_STORE, else the file's
  return projectStore(ctx, invocation);
}

Result<std::string> resolveStore(const api::Client& client, const std::string& value) {
  const std::size_t length = support::characterCount(value);
  // A full id is taken without asking the platform, for example
  // "11111111-aaaa-4bbb-8ccc-000000000001" (36 characters, four hyphens).
  if (length == 36 && std::ranges::count(value, '-') == 4) return value;

  // Eight characters with no '.' or '-' count as a short id only. Such a value is never tried as a
  // subdomain or a name, and when several ids share the prefix, the first in the listing wins.
  if (length == 8 && value.find_first_of(".-") == std::string::npos) {
    auto list = client.ListStores();
    if (!list) return wrap("list stores", list.error());
    for (const auto& store : list->Stores) {
      if (store.ID.starts_with(value)) return store.ID;
    }
    return fail("no store found matching " + support::quote(value));
  }

  std::string reduced = value;
  if (reduced.starts_with("https://")) reduced.erase(0, 8);
  if (reduced.starts_with("http://")) reduced.erase(0, 7);
  if (reduced.find('.', 1) != std::string::npos) reduced.resize(reduced.find('.'));

  auto list = client.ListStores();
  if (!list) return wrap("list stores", list.error());
  for (const auto& store : list->Stores) {
    // The subdomain is compared with the reduced form, but the display name is compared with the
    // value exactly as given.
    if (store.Subdomain == reduced || store.Name == value) return store.ID;
  }
  return fail("no store found matching " + support::quote(value) + ". Run: quorva store list");
}

cli::Body requireAuth(Context& ctx, GatedBody body) {
  // The lambda holds `ctx` by reference, so the Context must outlive the command. Credentials are
  // loaded again on every run, not once when the command is built.
  return [&ctx, body = std::move(body)](const cli::Invocation& invocation) -> Result<> {
    auto config = config::Load(configLocation(ctx));
    if (!config) return wrap("load config", config.error());
    if (!config->IsAuthenticated()) return fail("not logged in. Run: quorva auth login");

    support::LineWriter errLines(ctx.err);
    const api::Client client = newClient(ctx, *config, errLines);
    auto store = selectedStore(ctx, invocation, *config, client);
    // The store error is passed on unwrapped, so messages such as "no store found matching …"
    // reach the user as written.
    if (!store) return std::unexpected(store.error());
    Session session{*config, client, std::move(*store), &errLines};
    return body(invocation, session);
  };
}

Result<std::string> activeStoreID(const Session& session) {
  if (!session.store.empty()) return session.store;
  return fail(
      "no active store. Set one with:\n"
      "  quorva store use <store-id>\n"
      "  quorva theme dev --store=<subdomain>\n"
      "  Add store to quorva.toml");
}

std::string themeEditorURL(std::string_view storeURL, std::string_view themeID) {
  const std::string base = "https://" + std::string(storeURL) + "/admin/themes/";
  return themeID.empty() ? base + "editor" : base + std::string(themeID) + "/editor";
}

}  // namespace quorva::cmd
