#include <ostream>

#include "api/client.h"
#include "cmd/commands.h"
#include "cmd/helpers.h"
#include "httpd/login_server.h"
#include "support/line_writer.h"
#include "support/quote.h"

namespace quorva::cmd {

namespace {

constexpr auto kShutdownGrace = std::chrono::seconds(2);

struct AuthLoginOptions {
  std::string apiURL;  // empty: the one the credentials name, else the built-in one
};

Result<> loginRun(Context& ctx, const AuthLoginOptions& opts) {
  support::LineWriter errLines(ctx.err);
  auto where = configLocation(ctx);
  auto loaded = config::Load(where);
  if (!loaded) return std::unexpected(loaded.error());
  config::Config config = std::move(*loaded);
  if (!opts.apiURL.empty()) config.APIURL = opts.apiURL;

  if (!config.Token.empty()) {
    if (auto me = api::NewClient(config, ctx.requestTimeout, rateLimitWaits(ctx, errLines)).WhoAmI()) {
      ctx.out << "Already logged in as " << support::terminalText(me->User.Name) << " ("
              << support::terminalText(me->User.Email) << ")\n";
      return {};
    }
  }

  auto code = httpd::generateCode();
  if (!code) return std::unexpected(code.error());

  // Passed through the platform and back, so that a callback planted by
  // something else that found the port is told apart from this login's.
  auto state = httpd::generateState();
  if (!state) return std::unexpected(state.error());
  auto server = httpd::LoginServer::start(httpd::originOf(config.GetAPIURL()), *state);
  if (!server) return wrap("failed to start local server", server.error());

  std::string url = config.GetAPIURL() + "/auth/cli/callback?port=" + std::to_string((*server)->port()) +
                    "&code=" + *code + "&state=" + *state;

  ctx.out << "\n"
          << "  \033[1mQuorva CLI Login\033[0m\n"
          << "\n"
          << "  Your verification code:\n"
          << "\n"
          << "    \033[1;36m" << *code << "\033[0m\n"
          << "\n"
          << "  Confirm this code matches in your browser,\n"
          << "  then click \033[1mAuthorize\033[0m.\n"
          << "\n";
  ctx.out.flush();

  if (auto opened = ctx.openBrowser(url); !opened) {
    ctx.out << "  Could not open browser. Visit:\n  " << url << "\n\n";
  }
  ctx.out << "  Waiting for authorization...";
  ctx.out.flush();

  auto token = (*server)->wait(ctx.loginTimeout);
  if (!token) {
    if (token.error().kind == ErrorKind::timeout) return fail("authentication timed out (5 minutes)", ErrorKind::timeout);
    return wrap("auth failed", token.error());
  }
  (*server)->shutdown(kShutdownGrace);

  config.Token = std::move(*token);
  auto me = api::NewClient(config, ctx.requestTimeout, rateLimitWaits(ctx, errLines)).WhoAmI();
  if (!me) {
    if (auto saved = config::Save(config, where); !saved) return wrap("save config", saved.error());
    ctx.out << "\n  ✓ Authenticated (could not fetch profile: " << me.error().message << ")\n";
    return {};
  }
  config.Email = me->User.Email;
  config.Name = me->User.Name;
  if (me->Developer) config.DeveloperID = me->Developer->ID;
  if (auto saved = config::Save(config, where); !saved) return wrap("save config", saved.error());
  ctx.out << "\n\n  \033[1;32m✓\033[0m Logged in as \033[1m" << support::terminalText(config.Name) << "\033[0m ("
          << support::terminalText(config.Email) << ")\n"
          << "    Config saved to ~/.quorva/config.json\n\n";
  return {};
}

Result<> logoutRun(Context& ctx) {
  if (auto cleared = config::Clear(configLocation(ctx)); !cleared) return cleared;
  ctx.out << "✓ Logged out\n";
  return {};
}

Result<> whoamiRun(Context& ctx) {
  support::LineWriter errLines(ctx.err);
  auto loaded = config::Load(configLocation(ctx));
  if (!loaded) return std::unexpected(loaded.error());
  const config::Config& config = *loaded;
  if (config.Token.empty()) {
    ctx.out << "Not logged in. Run: quorva auth login\n";
    return {};
  }
  auto me = api::NewClient(config, ctx.requestTimeout, rateLimitWaits(ctx, errLines)).WhoAmI();
  if (!me) {
    ctx.out << "Logged in as " << support::terminalText(config.Name) << " (" << support::terminalText(config.Email)
            << ")\n"
            << "  API: " << config.GetAPIURL() << "\n"
            << "  (Could not verify with API — token may be expired)\n";
    return {};
  }
  ctx.out << "Logged in as " << support::terminalText(me->User.Name) << " (" << support::terminalText(me->User.Email)
          << ")\n"
          << "  API: " << config.GetAPIURL() << "\n";
  if (me->Developer) ctx.out << "  Developer: " << me->Developer->ID << "\n";
  if (!config.ActiveStore.empty()) ctx.out << "  Active store: " << config.ActiveStore << "\n";
  return {};
}

AuthLoginOptions readAuthLoginOptions(const cli::Invocation& inv) { return {.apiURL = inv.flagText("api-url")}; }

}  // namespace

CommandPtr newAuthLoginCommand(Context& ctx) {
  auto c = std::make_unique<cli::Command>("login", "Log in to your Quorva account via browser");
  c->flags = {{"api-url", 0, cli::FlagType::text, "", "Override the API URL (default: http://localhost:4000)"}};
  setBody(*c, ctx, readAuthLoginOptions, loginRun);
  return c;
}

CommandPtr newAuthLogoutCommand(Context& ctx) {
  auto c = std::make_unique<cli::Command>("logout", "Log out and clear stored credentials");
  setBody(*c, ctx, logoutRun);
  return c;
}

CommandPtr newAuthWhoamiCommand(Context& ctx) {
  auto c = std::make_unique<cli::Command>("whoami", "Show the currently authenticated user");
  setBody(*c, ctx, whoamiRun);
  return c;
}

}  // namespace quorva::cmd
