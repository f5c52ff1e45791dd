/*
 * Implements the store subcommands list, create, use, open and reset. For each command, a reader
 * function copies the invocation's arguments and flags into a small options struct, and
 * setGatedBody hands it with a Session to a run function. The Session supplies the API client, the
 * loaded config and the active store. Runs return a Result, passing API errors on as they are or
 * wrapped with context. create and use write the chosen store ID into the config as ActiveStore
 * and save it; open and reset act on the session's store and fail with one shared message when
 * none is set.
 */
#include <ostream>

#include <nlohmann/json.hpp>

#include "api/client.h"
#include "api/records_json.h"
#include "cmd/commands.h"
#include "cmd/helpers.h"
#include "support/json_output.h"
#include "support/table.h"
#include "support/text.h"
#include "support/quote.h"

namespace quorva::cmd {

namespace {

constexpr const char* kNoActiveStore = "no active store. Run: quorva store use <store-id>";

Result<> storeListRun(Context& ctx, const JSONOutputOptions& opts, const Session& session) {
  auto list = session.client.ListStores();
  if (!list) return std::unexpected(list.error());
  // With --json the listing is an indented JSON array of every store, empty when there are none,
  // instead of the table or the no-stores message.
  if (opts.json) {
    nlohmann::ordered_json doc = nlohmann::ordered_json::array();
    for (const auto& store : list->Stores) doc.push_back(api::toJSON(store));
    ctx.out << support::toIndentedJSON(doc) << "\n";
    return {};
  }
  if (list->Stores.empty()) {
    ctx.out << "No dev stores. Create one with: quorva store create <name>\n";
    return {};
  }
  support::TableWriter table;
  table.addRow({"ID", "NAME", "URL", "TYPE", "PLAN", "STATUS"});
  for (const auto& store : list->Stores) {
    std::string name = store.Name;
    // Marks the session's active store; the match uses the full ID, while the ID column shows only
    // the first 8 characters.
    if (store.ID == session.store) name += " ◀";
    table.addRow({support::firstCharacters(store.ID, 8), name, store.StoreURL, store.StoreType, store.PlanOverride, store.Status});
  }
  table.flush(ctx.out);
  return {};
}

struct StoreCreateOptions {
  std::string name;
  // Used when the flag is absent or empty; these match the flag defaults declared in
  // newStoreCreateCommand.
  std::string type = "beauty";
  std::string plan = "enterprise";
};

StoreCreateOptions readStoreCreateOptions(const cli::Invocation& invocation) {
  StoreCreateOptions opts;
  // at(0) relies on the ArgRule of exactly one argument set on the command.
  opts.name = invocation.args().at(0);
  // An empty value given on the command line means the default, as no value does.
  if (std::string type = invocation.flagText("type"); !type.empty()) opts.type = type;
  if (std::string plan = invocation.flagText("plan"); !plan.empty()) opts.plan = plan;
  return opts;
}

Result<> storeCreateRun(Context& ctx, const StoreCreateOptions& opts, Session& session) {
  auto created = session.client.CreateStore(opts.name, opts.type, opts.plan);
  if (!created) return std::unexpected(created.error());
  // Names, URLs and IDs from the server pass through terminalText before they are printed.
  ctx.out << "✓ Dev store created: " << support::terminalText(created->Store.Name) << "\n"
          << "  URL: https://" << support::terminalText(created->StoreURL) << "\n"
          << "  ID:  " << support::terminalText(created->Store.ID) << "\n";
  // Set in memory first, so the save below writes it and the session holds it for the rest of this
  // run.
  session.config.ActiveStore = created->Store.ID;
  // The store exists on the platform whatever happens here, so the command
  // still succeeds; but the user must learn that the selection was not kept.
  if (auto saved = config::Save(session.config, configLocation(ctx)); !saved) {
    ctx.err << "⚠ could not save the active store (" << saved.error().message
            << "); select it with: quorva store use " << support::terminalText(created->Store.ID) << "\n";
  }
  ctx.out << "  Set as active store\n";
  return {};
}

struct StoreUseOptions {
  std::string store;
};

StoreUseOptions readStoreUseOptions(const cli::Invocation& invocation) { return {invocation.args().at(0)}; }

Result<> storeUseRun(Context& ctx, const StoreUseOptions& opts, Session& session) {
  auto found = session.client.GetStore(opts.store);
  // A failed lookup is reported as not found with the client's error attached, and the config is
  // left unsaved.
  if (!found) return wrap("store not found", found.error());
  // Saves the ID the server returned rather than the argument as typed.
  session.config.ActiveStore = found->Store.ID;
  // Unlike create, a failed save fails the command, since selecting the store is its only effect.
  if (auto saved = config::Save(session.config, configLocation(ctx)); !saved) return saved;
  ctx.out << "✓ Active store: " << support::terminalText(found->Store.Name) << " ("
          << support::terminalText(found->StoreURL) << ")\n";
  return {};
}

Result<> storeOpenRun(Context& ctx, const Session& session) {
  // Without an active store the command fails before any request is made.
  if (session.store.empty()) return fail(kNoActiveStore);
  auto found = session.client.GetStore(session.store);
  if (!found) return std::unexpected(found.error());
  std::string url = "https://" + found->StoreURL;
  ctx.out << "Opening " << url << "...\n";
  // Flushed so the line is out before the browser is launched.
  ctx.out.flush();
  if (auto opened = ctx.openBrowser(url); !opened) return wrap("could not open " + url, opened.error());
  return {};
}

struct StoreResetOptions {
  bool yes = false;
};

StoreResetOptions readStoreResetOptions(const cli::Invocation& invocation) { return {invocation.flagBool("yes")}; }

Result<> storeResetRun(Context& ctx, const StoreResetOptions& opts, const Session& session) {
  if (session.store.empty()) return fail(kNoActiveStore);
  // The store is fetched only to name it in the question; when asksBeforeDamage says no question
  // is needed, nothing is fetched.
  if (asksBeforeDamage(ctx, opts.yes)) {
    auto found = session.client.GetStore(session.store);
    if (!found) return std::unexpected(found.error());
    // A refusal or failed question returns its Result unchanged, and no reset request is sent.
    if (auto asked = confirmDamage(ctx, "Reset the sample data of " + support::terminalText(found->Store.Name) + "?");
        !asked)
      return asked;
  }
  if (auto reset = session.client.ResetStore(session.store); !reset) return reset;
  ctx.out << "✓ Store data reset. Fresh sample data is being seeded.\n";
  return {};
}

}  // namespace

CommandPtr newStoreListCommand(Context& ctx) {
  auto c = std::make_unique<cli::Command>("list", "List your dev stores");
  c->flags = {jsonOutputFlag()};
  setGatedBody(*c, ctx, readJSONOutputOptions, storeListRun);
  return c;
}

CommandPtr newStoreCreateCommand(Context& ctx) {
  auto c = std::make_unique<cli::Command>("create [name]", "Create a new dev store");
  // Exactly one positional argument is required, which readStoreCreateOptions then reads with
  // at(0).
  c->args = cli::ArgRule::exactly(1);
  c->flags = {
      {"type", 0, cli::FlagType::text, "beauty", "Store type (beauty, skincare, serums, home_decor, mobile_accessories)"},
      {"plan", 0, cli::FlagType::text, "enterprise", "Simulated plan (starter, pro, enterprise)"},
  };
  setGatedBody(*c, ctx, readStoreCreateOptions, storeCreateRun);
  return c;
}

CommandPtr newStoreUseCommand(Context& ctx) {
  auto c = std::make_unique<cli::Command>("use [store-id]", "Set the active dev store for theme commands");
  c->args = cli::ArgRule::exactly(1);
  setGatedBody(*c, ctx, readStoreUseOptions, storeUseRun);
  return c;
}

CommandPtr newStoreOpenCommand(Context& ctx) {
  auto c = std::make_unique<cli::Command>("open", "Open the active dev store in browser");
  // open takes no flags, so its run is registered without a reader.
  setGatedBody(*c, ctx, storeOpenRun);
  return c;
}

CommandPtr newStoreResetCommand(Context& ctx) {
  auto c = std::make_unique<cli::Command>("reset", "Reset the active dev store's sample data");
  c->flags = {yesFlag()};
  setGatedBody(*c, ctx, readStoreResetOptions, storeResetRun);
  return c;
}

}  // namespace quorva::cmd
