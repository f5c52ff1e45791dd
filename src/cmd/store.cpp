#include <ostream>

#include "api/client.h"
#include "cmd/commands.h"
#include "cmd/helpers.h"
#include "support/table.h"

namespace quorva::cmd {

namespace {

constexpr const char* kNoActiveStore = "no active store. Run: quorva store use <store-id>";

// The first `n` characters (code points, so a multi-byte character is never cut).
std::string firstCharacters(const std::string& text, std::size_t n) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (count++ == n) return text.substr(0, i);
  }
  return text;
}

Result<> storeListRun(Context& ctx, const config::Config& config, const api::Client& client) {
  auto list = client.ListStores();
  if (!list) return std::unexpected(list.error());
  if (list->Stores.empty()) {
    ctx.out << "No dev stores. Create one with: quorva store create <name>\n";
    return {};
  }
  support::TableWriter table;
  table.addRow({"ID", "NAME", "URL", "TYPE", "PLAN", "STATUS"});
  for (const auto& store : list->Stores) {
    std::string name = store.Name;
    if (store.ID == config.ActiveStore) name += " ◀";
    table.addRow({firstCharacters(store.ID, 8), name, store.StoreURL, store.StoreType, store.PlanOverride, store.Status});
  }
  table.flush(ctx.out);
  return {};
}

Result<> storeCreateRun(Context& ctx, const cli::Invocation& invocation, config::Config& config,
                        const api::Client& client) {
  const std::string& name = invocation.args().at(0);
  std::string type = invocation.flagText("type");
  std::string plan = invocation.flagText("plan");
  if (type.empty()) type = "beauty";
  if (plan.empty()) plan = "enterprise";

  auto created = client.CreateStore(name, type, plan);
  if (!created) return std::unexpected(created.error());
  ctx.out << "✓ Dev store created: " << created->Store.Name << "\n"
          << "  URL: https://" << created->StoreURL << "\n"
          << "  ID:  " << created->Store.ID << "\n";
  config.ActiveStore = created->Store.ID;
  // The store exists on the platform whatever happens here, so the command
  // still succeeds; but the user must learn that the selection was not kept.
  if (auto saved = config::Save(config, configLocation(ctx)); !saved) {
    ctx.err << "⚠ could not save the active store (" << saved.error().message
            << "); select it with: quorva store use " << created->Store.ID << "\n";
  }
  ctx.out << "  Set as active store\n";
  return {};
}

Result<> storeUseRun(Context& ctx, const cli::Invocation& invocation, config::Config& config,
                     const api::Client& client) {
  auto found = client.GetStore(invocation.args().at(0));
  if (!found) return wrap("store not found", found.error());
  config.ActiveStore = found->Store.ID;
  if (auto saved = config::Save(config, configLocation(ctx)); !saved) return saved;
  ctx.out << "✓ Active store: " << found->Store.Name << " (" << found->StoreURL << ")\n";
  return {};
}

Result<> storeOpenRun(Context& ctx, const config::Config& config, const api::Client& client) {
  if (config.ActiveStore.empty()) return fail(kNoActiveStore);
  auto found = client.GetStore(config.ActiveStore);
  if (!found) return std::unexpected(found.error());
  std::string url = "https://" + found->StoreURL;
  ctx.out << "Opening " << url << "...\n";
  ctx.out.flush();
  return ctx.openBrowser(url);
}

Result<> storeResetRun(Context& ctx, const config::Config& config, const api::Client& client) {
  if (config.ActiveStore.empty()) return fail(kNoActiveStore);
  if (auto reset = client.ResetStore(config.ActiveStore); !reset) return reset;
  ctx.out << "✓ Store data reset. Fresh sample data is being seeded.\n";
  return {};
}

}  // namespace

CommandPtr newStoreListCommand(Context& ctx) {
  auto c = std::make_unique<cli::Command>("list", "List your dev stores");
  c->body = requireAuth(ctx, [&ctx](const cli::Invocation&, config::Config& config, api::Client& client) {
    return storeListRun(ctx, config, client);
  });
  return c;
}

CommandPtr newStoreCreateCommand(Context& ctx) {
  auto c = std::make_unique<cli::Command>("create [name]", "Create a new dev store");
  c->args = cli::ArgRule::exactly(1);
  c->flags = {
      {"type", 0, cli::FlagType::text, "beauty", "Store type (beauty, skincare, serums, home_decor, mobile_accessories)"},
      {"plan", 0, cli::FlagType::text, "enterprise", "Simulated plan (starter, pro, enterprise)"},
  };
  c->body = requireAuth(ctx, [&ctx](const cli::Invocation& invocation, config::Config& config, api::Client& client) {
    return storeCreateRun(ctx, invocation, config, client);
  });
  return c;
}

CommandPtr newStoreUseCommand(Context& ctx) {
  auto c = std::make_unique<cli::Command>("use [store-id]", "Set the active dev store for theme commands");
  c->args = cli::ArgRule::exactly(1);
  c->body = requireAuth(ctx, [&ctx](const cli::Invocation& invocation, config::Config& config, api::Client& client) {
    return storeUseRun(ctx, invocation, config, client);
  });
  return c;
}

CommandPtr newStoreOpenCommand(Context& ctx) {
  auto c = std::make_unique<cli::Command>("open", "Open the active dev store in browser");
  c->body = requireAuth(ctx, [&ctx](const cli::Invocation&, config::Config& config, api::Client& client) {
    return storeOpenRun(ctx, config, client);
  });
  return c;
}

CommandPtr newStoreResetCommand(Context& ctx) {
  auto c = std::make_unique<cli::Command>("reset", "Reset the active dev store's sample data");
  c->body = requireAuth(ctx, [&ctx](const cli::Invocation&, config::Config& config, api::Client& client) {
    return storeResetRun(ctx, config, client);
  });
  return c;
}

}  // namespace quorva::cmd
