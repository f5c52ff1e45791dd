/*
 * Two commands for looking at the active dev store in a browser or from outside. "open" builds
 * either a preview URL, optionally for one theme, or an editor URL from the store's address, then
 * hands it to ctx.openBrowser. "share" asks the platform for a preview link with an expiry in days
 * and prints it.
 */
#include <ostream>

#include "api/client.h"
#include "cmd/commands.h"
#include "cmd/helpers.h"
#include "support/quote.h"

namespace quorva::cmd {

namespace {

struct ThemeOpenOptions {
  std::string theme;  // empty: the store front itself
  bool editor = false;
};

Result<> themeOpenRun(Context& ctx, const ThemeOpenOptions& opts, const Session& session) {
  auto store = activeStoreID(session);
  if (!store) return std::unexpected(store.error());
  auto found = session.client.GetStore(*store);
  if (!found) return std::unexpected(found.error());
  // StoreURL is treated as a host without a scheme, and https is put in front of it.
  const std::string base = "https://" + found->StoreURL;
  std::string url;
  if (opts.editor) {
    // The editor URL is built by themeEditorURL from the raw StoreURL, not from base.
    url = themeEditorURL(found->StoreURL, opts.theme);
  } else {
    // With theme "abc" the URL is base followed by "?preview_theme_id=abc"; with no theme, it is
    // the store front.
    url = opts.theme.empty() ? base : base + "?preview_theme_id=" + opts.theme;
  }
  ctx.out << "Opening " << url << "...\n";
  // Flushed so that the "Opening" line appears before the browser takes over the terminal or the
  // launch fails.
  ctx.out.flush();
  // The URL goes into the error text, so the user can open it by hand.
  if (auto opened = ctx.openBrowser(url); !opened) return wrap("could not open " + url, opened.error());
  return {};
}

struct ThemeShareOptions {
  // The default of 7 matches the flag's default, so it holds even if the reader never sets it.
  long long expires = 7;  // days
};

Result<> themeShareRun(Context& ctx, const ThemeShareOptions& opts, const Session& session) {
  auto store = activeStoreID(session);
  if (!store) return std::unexpected(store.error());
  // The platform decides which expiries it accepts.
  auto link = session.client.CreatePreviewLink(*store, opts.expires);
  // A failed request is wrapped with what was attempted, unlike the other calls here, which pass
  // errors on unchanged.
  if (!link) return wrap("create preview link", link.error());
  ctx.out << "\n"
          << "  ✓ Preview link created\n"
          << "  URL:     " << support::terminalText(link->PreviewURL) << "\n"
          << "  Expires: " << link->ExpiresIn << "\n"
          << "\n"
          << "  Share this link with your client for design review.\n"
          << "  No login required — read-only access.\n";
  return {};
}

ThemeOpenOptions readThemeOpenOptions(const cli::Invocation& inv) {
  // When no theme argument is given, the theme stays empty, which means the store front.
  return {.theme = inv.args().empty() ? std::string() : inv.args()[0], .editor = inv.flagBool("editor")};
}

ThemeShareOptions readThemeShareOptions(const cli::Invocation& inv) { return {.expires = inv.flagInt("expires")}; }

}  // namespace

CommandPtr newThemeOpenCommand(Context& ctx) {
  auto c = std::make_unique<cli::Command>("open [theme-id]", "Open the theme preview in browser");
  c->args = cli::ArgRule::atMost(1);
  c->flags = {{"editor", 0, cli::FlagType::boolean, "false", "Open theme editor instead of preview"}};
  setGatedBody(*c, ctx, readThemeOpenOptions, themeOpenRun);
  return c;
}

CommandPtr newThemeShareCommand(Context& ctx) {
  auto c = std::make_unique<cli::Command>("share", "Generate a shareable preview URL for clients");
  c->longHelp =
      "Creates a unique preview link that anyone can use to view your dev store.\n"
      "\n"
      "The link is read-only, requires no login, and expires after 7 days by default.\n"
      "Share it with clients for design review and feedback.";
  // The flag's text gives 30 as the maximum, but the value is sent unchecked; the platform accepts
  // or refuses it.
  c->flags = {{"expires", 0, cli::FlagType::integer, "7", "Link expiry in days (max 30)"}};
  setGatedBody(*c, ctx, readThemeShareOptions, themeShareRun);
  return c;
}

}  // namespace quorva::cmd
