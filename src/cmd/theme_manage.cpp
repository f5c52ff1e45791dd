/*
 * Commands that list, inspect, publish, duplicate, delete and rename themes on the active dev
 * store through the platform client. Each command pairs a reader, which turns the parsed
 * invocation into an options struct, with a run function that setGatedBody connects and that
 * receives a Session. Every run first resolves the active store with activeStoreID, then stops at
 * the first failed call and passes its error on unchanged. Publish and delete ask through
 * confirmThemeAction when asksBeforeDamage says so, and change nothing until the answer comes
 * back.
 */
#include <fmt/format.h>

#include <optional>
#include <string>

#include <nlohmann/json.hpp>
#include <ostream>

#include "api/client.h"
#include "api/records_json.h"
#include "cmd/commands.h"
#include "cmd/helpers.h"
#include "support/json_input.h"
#include "support/json_output.h"
#include "support/quote.h"
#include "support/table.h"
#include "support/text.h"

namespace quorva::cmd {

namespace {

// The first eight characters of a theme identifier, or all of a shorter one.
std::string shortID(std::string_view id) { return support::firstCharacters(id, 8); }

// A text member of the platform's theme object; empty when it is missing or
// not a text, or when the object is not one at all.
std::string textMember(const nlohmann::json& theme, const char* key) {
  if (!theme.is_object()) return "";
  auto it = theme.find(key);
  return it != theme.end() && it->is_string() ? it->get<std::string>() : "";
}

struct ThemeListOptions {
  bool json = false;
};

struct ThemeInfoOptions {
  std::optional<std::string> theme;  // none: the live theme
  bool json = false;
};

struct ThemePublishOptions {
  std::optional<std::string> theme;  // none: the first unpublished or development theme
  bool yes = false;
};

struct ThemeDuplicateOptions {
  std::string theme;
  std::string name;
};

struct ThemeDeleteOptions {
  std::string theme;
  bool force = false;
  bool yes = false;
};

// Asks "<verb> "Summer copy" (169845e1) <where> Demo Store? [y/N] " before a
// theme is changed for good. The names are looked up only to ask; a theme the
// store does not list is named by what was typed.
Result<> confirmThemeAction(Context& ctx, const Session& session, const std::string& store, std::string_view verb,
                            std::string_view where, const std::string& theme, std::optional<std::string> name) {
  // The store is fetched first so that the prompt can name it; if that fails, the command ends
  // before anything is asked or changed.
  auto found = session.client.GetStore(store);
  if (!found) return std::unexpected(found.error());
  std::string themeID = theme;
  // Without a known name the theme is looked up in the store's list. It matches either the full ID
  // or a typed prefix of at least eight characters, which is the length shortID prints. So
  // "169845e1" finds "169845e1-…", but "1698" does not, and the prompt then shows the typed text.
  if (!name) {
    auto list = session.client.ListStoreThemes(store);
    if (!list) return std::unexpected(list.error());
    for (const auto& t : list->Themes) {
      // The first theme in list order that matches wins, and its full ID replaces the typed prefix
      // in the prompt.
      if (t.ID == theme || (theme.size() >= 8 && t.ID.starts_with(theme))) {
        name = t.Name;
        themeID = t.ID;
        break;
      }
    }
  }
  // A found name is quoted. A theme that was not found is shown only by the typed identifier,
  // passed through terminalText because it comes straight from the command line.
  const std::string what = name ? fmt::format("{} ({})", support::quote(*name), shortID(themeID))
                                : "theme " + support::terminalText(theme);
  // The finished question reads, for example, "Delete theme abc from Demo Store?"; the result of
  // confirmDamage decides whether the caller goes on.
  return confirmDamage(ctx, fmt::format("{} {} {} {}?", verb, what, where, support::terminalText(found->Store.Name)));
}

struct ThemeRenameOptions {
  std::string theme;
  std::string name;
};

// An empty store prints a text line even when --json is given, so JSON output appears only when
// there is at least one theme.
Result<> themeListRun(Context& ctx, const ThemeListOptions& opts, const Session& session) {
  auto store = activeStoreID(session);
  if (!store) return std::unexpected(store.error());
  auto list = session.client.ListStoreThemes(*store);
  if (!list) return std::unexpected(list.error());
  if (list->Themes.empty()) {
    ctx.out << "No themes on this store.\n";
    return {};
  }
  if (opts.json) {
    // An ordered_json array keeps each theme's members in the order toJSON writes them.
    nlohmann::ordered_json doc = nlohmann::ordered_json::array();
    for (const auto& theme : list->Themes) doc.push_back(api::toJSON(theme));
    ctx.out << support::toIndentedJSON(doc) << "\n";
    return {};
  }
  support::TableWriter table;
  table.addRow({"ID", "NAME", "ROLE", "VERSION", "SOURCE"});
  for (const auto& theme : list->Themes) {
    std::string name = theme.Name;
    // The live theme is marked in the NAME column as well as in ROLE, so it stands out in the
    // table.
    if (theme.Role == "live") name += " [live]";
    table.addRow({shortID(theme.ID), name, theme.Role, theme.Version, theme.SourceType});
  }
  table.flush(ctx.out);
  return {};
}

// Without an ID, the first theme whose role is "live" is shown. A given ID goes to GetStoreTheme
// exactly as typed; no prefix matching is done here.
Result<> themeInfoRun(Context& ctx, const ThemeInfoOptions& opts, const Session& session) {
  auto store = activeStoreID(session);
  if (!store) return std::unexpected(store.error());
  std::string themeID = opts.theme.value_or("");
  if (!opts.theme) {
    auto list = session.client.ListStoreThemes(*store);
    if (!list) return std::unexpected(list.error());
    for (const auto& theme : list->Themes) {
      if (theme.Role == "live") {
        themeID = theme.ID;
        break;
      }
    }
    // themeID stays empty only when no theme had the live role, since opts.theme was absent.
    if (themeID.empty()) return fail("no live theme found. Specify a theme ID: quorva theme info <id>");
  }

  auto detail = session.client.GetStoreTheme(*store, themeID);
  if (!detail) return std::unexpected(detail.error());
  if (opts.json) {
    ctx.out << support::toIndentedJSON(api::toJSON(*detail)) << "\n";
    return {};
  }
  // Read leniently: whatever shape the object has, the lines still print.
  const auto theme = support::parseJSON(detail->ThemeRaw).value_or(nlohmann::json());
  ctx.out << "Theme: " << textMember(theme, "name") << "\n"
          << "  ID:      " << textMember(theme, "id") << "\n"
          << "  Role:    " << detail->Role << "\n"
          << "  Version: " << textMember(theme, "version") << "\n"
          << "  Source:  " << textMember(theme, "source_type") << "\n";
  // The S3 line appears only when the member holds non-empty text.
  if (std::string s3 = textMember(theme, "s3_base_path"); !s3.empty())
    ctx.out << "  S3 Path: " << support::terminalText(s3) << "\n";
  ctx.out << "  Created: " << textMember(theme, "created_at") << "\n"
          << "  Updated: " << textMember(theme, "updated_at") << "\n";
  return {};
}

// Without an ID, the first theme in list order whose role is unpublished or development gets
// published. If there is none but a live theme exists, the command reports that and succeeds
// without calling the platform. If there is neither, it fails.
Result<> themePublishRun(Context& ctx, const ThemePublishOptions& opts, const Session& session) {
  auto store = activeStoreID(session);
  if (!store) return std::unexpected(store.error());
  std::string themeID = opts.theme.value_or("");
  if (!opts.theme) {
    auto list = session.client.ListStoreThemes(*store);
    if (!list) return std::unexpected(list.error());
    const api::StoreTheme* candidate = nullptr;
    const api::StoreTheme* live = nullptr;
    for (const auto& theme : list->Themes) {
      // Both pointers are filled during one pass, each by its own first match, so finding a live
      // theme never stops the search for a candidate.
      if (!candidate && (theme.Role == "unpublished" || theme.Role == "development")) candidate = &theme;
      if (!live && theme.Role == "live") live = &theme;
    }
    if (candidate) {
      // The chosen theme is announced before the confirmation, so the user knows which one was
      // picked automatically.
      ctx.out << "Publishing theme: " << support::terminalText(candidate->Name) << " (" << shortID(candidate->ID)
              << ")\n";
      themeID = candidate->ID;
      if (asksBeforeDamage(ctx, opts.yes)) {
        // The candidate's name is passed, so confirmThemeAction does not list the themes a second
        // time.
        if (auto asked = confirmThemeAction(ctx, session, *store, "Publish", "on", themeID, candidate->Name); !asked)
          return asked;
      }
    } else if (live) {
      ctx.out << "Theme " << support::quote(live->Name) << " (" << shortID(live->ID) << ") is already live.\n";
      return {};
    } else {
      return fail("no themes found. Use 'quorva theme list' to see available themes");
    }
  } else if (asksBeforeDamage(ctx, opts.yes)) {
    if (auto asked = confirmThemeAction(ctx, session, *store, "Publish", "on", themeID, std::nullopt); !asked)
      return asked;
  }
  auto published = session.client.PublishStoreTheme(*store, themeID);
  if (!published) return std::unexpected(published.error());
  // The success line shows the platform's own message.
  ctx.out << "✓ " << published->Message << "\n";
  return {};
}

Result<> themeDuplicateRun(Context& ctx, const ThemeDuplicateOptions& opts, const Session& session) {
  auto store = activeStoreID(session);
  if (!store) return std::unexpected(store.error());
  // When --name is not given, opts.name is the flag's empty default and is passed to the client as
  // it is.
  auto copy = session.client.DuplicateStoreTheme(*store, opts.theme, opts.name);
  if (!copy) return std::unexpected(copy.error());
  ctx.out << "✓ " << copy->Message << "\n";
  return {};
}

Result<> themeDeleteRun(Context& ctx, const ThemeDeleteOptions& opts, const Session& session) {
  auto store = activeStoreID(session);
  if (!store) return std::unexpected(store.error());
  // Confirmation comes before the delete call, and answering no returns before anything is
  // removed.
  if (asksBeforeDamage(ctx, opts.yes)) {
    if (auto asked = confirmThemeAction(ctx, session, *store, "Delete", "from", opts.theme, std::nullopt); !asked)
      return asked;
  }
  // --force is passed to the platform unchanged; this code does not check the theme's role.
  if (auto deleted = session.client.DeleteStoreTheme(*store, opts.theme, opts.force); !deleted) {
    return deleted;
  }
  ctx.out << "✓ Theme deleted\n";
  return {};
}

Result<> themeRenameRun(Context& ctx, const ThemeRenameOptions& opts, const Session& session) {
  auto store = activeStoreID(session);
  if (!store) return std::unexpected(store.error());
  auto renamed = session.client.RenameStoreTheme(*store, opts.theme, opts.name);
  if (!renamed) return std::unexpected(renamed.error());
  ctx.out << "✓ " << renamed->Message << "\n";
  return {};
}

// Returns nothing when no argument was given, so info and publish can fall back to their automatic
// choice.
std::optional<std::string> firstArg(const cli::Invocation& inv) {
  if (inv.args().empty()) return std::nullopt;
  return inv.args()[0];
}

ThemeListOptions readThemeListOptions(const cli::Invocation& inv) { return {.json = inv.flagBool("json")}; }

ThemeInfoOptions readThemeInfoOptions(const cli::Invocation& inv) {
  return {.theme = firstArg(inv), .json = inv.flagBool("json")};
}

ThemePublishOptions readThemePublishOptions(const cli::Invocation& inv) {
  return {.theme = firstArg(inv), .yes = inv.flagBool("yes")};
}

ThemeDuplicateOptions readThemeDuplicateOptions(const cli::Invocation& inv) {
  // at(0) relies on the exactly(1) rule set in newThemeDuplicateCommand; without that rule, a
  // missing argument would throw.
  return {.theme = inv.args().at(0), .name = inv.flagText("name")};
}

ThemeDeleteOptions readThemeDeleteOptions(const cli::Invocation& inv) {
  return {.theme = inv.args().at(0), .force = inv.flagBool("force"), .yes = inv.flagBool("yes")};
}

ThemeRenameOptions readThemeRenameOptions(const cli::Invocation& inv) {
  // Both positions are guaranteed by the exactly(2) rule in newThemeRenameCommand.
  return {.theme = inv.args().at(0), .name = inv.args().at(1)};
}

}  // namespace

CommandPtr newThemeListCommand(Context& ctx) {
  auto c = std::make_unique<cli::Command>("list", "List all themes on the active dev store");
  c->flags = {{"json", 0, cli::FlagType::boolean, "false", "Output as JSON"}};
  setGatedBody(*c, ctx, readThemeListOptions, themeListRun);
  return c;
}

CommandPtr newThemeInfoCommand(Context& ctx) {
  auto c = std::make_unique<cli::Command>("info [theme-id]", "Show details about a theme on the active dev store");
  // At most one argument is allowed; when it is absent, the live theme is used.
  c->args = cli::ArgRule::atMost(1);
  c->flags = {{"json", 0, cli::FlagType::boolean, "false", "Output as JSON"}};
  setGatedBody(*c, ctx, readThemeInfoOptions, themeInfoRun);
  return c;
}

CommandPtr newThemePublishCommand(Context& ctx) {
  auto c = std::make_unique<cli::Command>("publish [theme-id]", "Set a theme as the live theme on the active dev store");
  c->args = cli::ArgRule::atMost(1);
  c->flags = {yesFlag()};
  setGatedBody(*c, ctx, readThemePublishOptions, themePublishRun);
  return c;
}

CommandPtr newThemeDuplicateCommand(Context& ctx) {
  auto c = std::make_unique<cli::Command>("duplicate [theme-id]", "Create a copy of a theme on the active dev store");
  // Exactly one argument is required, even though the usage text shows it in brackets;
  // readThemeDuplicateOptions depends on this rule.
  c->args = cli::ArgRule::exactly(1);
  c->flags = {{"name", 0, cli::FlagType::text, "", "Name for the duplicate"}};
  setGatedBody(*c, ctx, readThemeDuplicateOptions, themeDuplicateRun);
  return c;
}

CommandPtr newThemeDeleteCommand(Context& ctx) {
  auto c = std::make_unique<cli::Command>("delete [theme-id]", "Delete a theme from the active dev store");
  c->args = cli::ArgRule::exactly(1);
  // --force and --yes are independent: one is sent to the platform, the other only skips the
  // prompt.
  c->flags = {{"force", 0, cli::FlagType::boolean, "false", "Force delete even if live theme"}, yesFlag()};
  setGatedBody(*c, ctx, readThemeDeleteOptions, themeDeleteRun);
  return c;
}

CommandPtr newThemeRenameCommand(Context& ctx) {
  auto c = std::make_unique<cli::Command>("rename [theme-id] [new-name]", "Rename a theme on the active dev store");
  c->args = cli::ArgRule::exactly(2);
  setGatedBody(*c, ctx, readThemeRenameOptions, themeRenameRun);
  return c;
}

}  // namespace quorva::cmd
