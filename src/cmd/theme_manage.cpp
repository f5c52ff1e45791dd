#include <nlohmann/json.hpp>
#include <ostream>

#include "api/client.h"
#include "api/records_json.h"
#include "cmd/commands.h"
#include "cmd/helpers.h"
#include "support/json_output.h"
#include "support/quote.h"
#include "support/table.h"
#include "support/utf8.h"

namespace quorva::cmd {

namespace {

// The first eight characters of a theme identifier, or all of a shorter one;
// counted in characters so a multi-byte one is never cut.
std::string shortID(std::string_view id) {
  std::size_t end = 0;
  for (int n = 0; n < 8 && end < id.size(); ++n) end += support::decodeRune(id.substr(end)).width;
  return std::string(id.substr(0, end));
}

// A text member of the platform's theme object; empty when it is missing or
// not a text, or when the object is not one at all.
std::string textMember(const nlohmann::json& theme, const char* key) {
  if (!theme.is_object()) return "";
  auto it = theme.find(key);
  return it != theme.end() && it->is_string() ? it->get<std::string>() : "";
}

Result<> themeListRun(Context& ctx, bool json, const config::Config& config, const api::Client& client) {
  auto store = activeStoreID(config);
  if (!store) return std::unexpected(store.error());
  auto list = client.ListStoreThemes(*store);
  if (!list) return std::unexpected(list.error());
  if (list->Themes.empty()) {
    ctx.out << "No themes on this store.\n";
    return {};
  }
  if (json) {
    nlohmann::ordered_json doc = nlohmann::ordered_json::array();
    for (const auto& theme : list->Themes) doc.push_back(api::toJSON(theme));
    ctx.out << support::toIndentedJSON(doc) << "\n";
    return {};
  }
  support::TableWriter table;
  table.addRow({"ID", "NAME", "ROLE", "VERSION", "SOURCE"});
  for (const auto& theme : list->Themes) {
    std::string name = theme.Name;
    if (theme.Role == "live") name += " [live]";
    table.addRow({shortID(theme.ID), name, theme.Role, theme.Version, theme.SourceType});
  }
  table.flush(ctx.out);
  return {};
}

Result<> themeInfoRun(Context& ctx, const cli::Invocation& inv, const config::Config& config,
                      const api::Client& client) {
  auto store = activeStoreID(config);
  if (!store) return std::unexpected(store.error());
  std::string themeID;
  if (!inv.args().empty()) {
    themeID = inv.args()[0];
  } else {
    auto list = client.ListStoreThemes(*store);
    if (!list) return std::unexpected(list.error());
    for (const auto& theme : list->Themes) {
      if (theme.Role == "live") {
        themeID = theme.ID;
        break;
      }
    }
    if (themeID.empty()) return fail("no live theme found. Specify a theme ID: quorva theme info <id>");
  }

  auto detail = client.GetStoreTheme(*store, themeID);
  if (!detail) return std::unexpected(detail.error());
  if (inv.flagBool("json")) {
    ctx.out << support::toIndentedJSON(api::toJSON(*detail)) << "\n";
    return {};
  }
  // Read leniently: whatever shape the object has, the lines still print.
  const auto theme = nlohmann::json::parse(detail->ThemeRaw, nullptr, /*allow_exceptions=*/false);
  ctx.out << "Theme: " << textMember(theme, "name") << "\n"
          << "  ID:      " << textMember(theme, "id") << "\n"
          << "  Role:    " << detail->Role << "\n"
          << "  Version: " << textMember(theme, "version") << "\n"
          << "  Source:  " << textMember(theme, "source_type") << "\n";
  if (std::string s3 = textMember(theme, "s3_base_path"); !s3.empty()) ctx.out << "  S3 Path: " << s3 << "\n";
  ctx.out << "  Created: " << textMember(theme, "created_at") << "\n"
          << "  Updated: " << textMember(theme, "updated_at") << "\n";
  return {};
}

Result<> themePublishRun(Context& ctx, const cli::Invocation& inv, const config::Config& config,
                         const api::Client& client) {
  auto store = activeStoreID(config);
  if (!store) return std::unexpected(store.error());
  std::string themeID;
  if (!inv.args().empty()) {
    themeID = inv.args()[0];
  } else {
    auto list = client.ListStoreThemes(*store);
    if (!list) return std::unexpected(list.error());
    const api::StoreTheme* candidate = nullptr;
    const api::StoreTheme* live = nullptr;
    for (const auto& theme : list->Themes) {
      if (!candidate && (theme.Role == "unpublished" || theme.Role == "development")) candidate = &theme;
      if (!live && theme.Role == "live") live = &theme;
    }
    if (candidate) {
      ctx.out << "Publishing theme: " << candidate->Name << " (" << shortID(candidate->ID) << ")\n";
      themeID = candidate->ID;
    } else if (live) {
      ctx.out << "Theme " << support::quote(live->Name) << " (" << shortID(live->ID) << ") is already live.\n";
      return {};
    } else {
      return fail("no themes found. Use 'quorva theme list' to see available themes");
    }
  }
  auto published = client.PublishStoreTheme(*store, themeID);
  if (!published) return std::unexpected(published.error());
  ctx.out << "✓ " << published->Message << "\n";
  return {};
}

Result<> themeDuplicateRun(Context& ctx, const cli::Invocation& inv, const config::Config& config,
                           const api::Client& client) {
  auto store = activeStoreID(config);
  if (!store) return std::unexpected(store.error());
  auto copy = client.DuplicateStoreTheme(*store, inv.args().at(0), inv.flagText("name"));
  if (!copy) return std::unexpected(copy.error());
  ctx.out << "✓ " << copy->Message << "\n";
  return {};
}

Result<> themeDeleteRun(Context& ctx, const cli::Invocation& inv, const config::Config& config,
                        const api::Client& client) {
  auto store = activeStoreID(config);
  if (!store) return std::unexpected(store.error());
  if (auto deleted = client.DeleteStoreTheme(*store, inv.args().at(0), inv.flagBool("force")); !deleted) {
    return deleted;
  }
  ctx.out << "✓ Theme deleted\n";
  return {};
}

Result<> themeRenameRun(Context& ctx, const cli::Invocation& inv, const config::Config& config,
                        const api::Client& client) {
  auto store = activeStoreID(config);
  if (!store) return std::unexpected(store.error());
  auto renamed = client.RenameStoreTheme(*store, inv.args().at(0), inv.args().at(1));
  if (!renamed) return std::unexpected(renamed.error());
  ctx.out << "✓ " << renamed->Message << "\n";
  return {};
}

using ManageBody = Result<> (*)(Context&, const cli::Invocation&, const config::Config&, const api::Client&);

cli::Body gated(Context& ctx, ManageBody body) {
  return requireAuth(ctx, [&ctx, body](const cli::Invocation& inv, config::Config& config, api::Client& client) {
    return body(ctx, inv, config, client);
  });
}

}  // namespace

CommandPtr newThemeListCommand(Context& ctx) {
  auto c = std::make_unique<cli::Command>("list", "List all themes on the active dev store");
  c->flags = {{"json", 0, cli::FlagType::boolean, "false", "Output as JSON"}};
  c->body = requireAuth(ctx, [&ctx](const cli::Invocation& inv, config::Config& config, api::Client& client) {
    return themeListRun(ctx, inv.flagBool("json"), config, client);
  });
  return c;
}

CommandPtr newThemeInfoCommand(Context& ctx) {
  auto c = std::make_unique<cli::Command>("info [theme-id]", "Show details about a theme on the active dev store");
  c->args = cli::ArgRule::atMost(1);
  c->flags = {{"json", 0, cli::FlagType::boolean, "false", "Output as JSON"}};
  c->body = gated(ctx, themeInfoRun);
  return c;
}

CommandPtr newThemePublishCommand(Context& ctx) {
  auto c = std::make_unique<cli::Command>("publish [theme-id]", "Set a theme as the live theme on the active dev store");
  c->args = cli::ArgRule::atMost(1);
  c->body = gated(ctx, themePublishRun);
  return c;
}

CommandPtr newThemeDuplicateCommand(Context& ctx) {
  auto c = std::make_unique<cli::Command>("duplicate [theme-id]", "Create a copy of a theme on the active dev store");
  c->args = cli::ArgRule::exactly(1);
  c->flags = {{"name", 0, cli::FlagType::text, "", "Name for the duplicate"}};
  c->body = gated(ctx, themeDuplicateRun);
  return c;
}

CommandPtr newThemeDeleteCommand(Context& ctx) {
  auto c = std::make_unique<cli::Command>("delete [theme-id]", "Delete a theme from the active dev store");
  c->args = cli::ArgRule::exactly(1);
  c->flags = {{"force", 0, cli::FlagType::boolean, "false", "Force delete even if live theme"}};
  c->body = gated(ctx, themeDeleteRun);
  return c;
}

CommandPtr newThemeRenameCommand(Context& ctx) {
  auto c = std::make_unique<cli::Command>("rename [theme-id] [new-name]", "Rename a theme on the active dev store");
  c->args = cli::ArgRule::exactly(2);
  c->body = gated(ctx, themeRenameRun);
  return c;
}

}  // namespace quorva::cmd
