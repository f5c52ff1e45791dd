#include "cmd/helpers.h"

#include <algorithm>
#include <ostream>

#include "api/client.h"
#include "projectenv/projectenv.h"
#include "support/quote.h"
#include "support/text.h"

namespace quorva::cmd {

config::Location configLocation(const Context& ctx) { return {ctx.homeDir(), ctx.getenv}; }

void applyTomlConfig(const Context& ctx, const cli::Invocation& invocation, config::Config& config) {
  auto project = projectenv::Find(".", ctx.cwd);
  if (!project) return;
  std::string name = invocation.flagText("environment");
  if (name.empty()) name = "development";
  auto env = project->GetEnvironment(name);
  if (!env) return;
  if (!config.ActiveStore.empty()) return;
  if (env->Store.empty()) return;
  config.ActiveStore = env->Store;
}

Result<std::string> resolveStore(const api::Client& client, const std::string& value) {
  const std::size_t length = support::characterCount(value);
  if (length == 36 && std::ranges::count(value, '-') == 4) return value;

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
    if (store.Subdomain == reduced || store.Name == value) return store.ID;
  }
  return fail("no store found matching " + support::quote(value) + ". Run: quorva store list");
}

cli::Body requireAuth(Context& ctx, GatedBody body) {
  return [&ctx, body = std::move(body)](const cli::Invocation& invocation) -> Result<> {
    auto config = config::Load(configLocation(ctx));
    if (!config) return wrap("load config", config.error());
    if (!config->IsAuthenticated()) return fail("not logged in. Run: quorva auth login");

    applyTomlConfig(ctx, invocation, *config);

    if (std::string store = invocation.flagText("store"); !store.empty()) {
      auto id = resolveStore(api::NewClient(*config, ctx.requestTimeout), store);
      if (!id) return std::unexpected(id.error());
      config->ActiveStore = *id;
    }

    auto client = api::NewClient(*config, ctx.requestTimeout);
    return body(invocation, *config, client);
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
