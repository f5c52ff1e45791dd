#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>
#include <ostream>
#include <streambuf>
#include <utility>

#include "api/client.h"
#include "cmd/commands.h"
#include "cmd/helpers.h"
#include "cmd/prompt.h"
#include "httpd/login_server.h"
#include "support/json_output.h"
#include "support/line_writer.h"
#include "support/quote.h"
#include "support/text.h"

namespace quorva::cmd {

namespace {

constexpr auto kShutdownGrace = std::chrono::seconds(2);

// The login dialogue's emphasis: escape sequences for a person at a terminal
// who has not asked for no colour (NO_COLOR set to anything), else nothing,
// so files and pipes get the plain text.
struct Style {
  const char* bold = "";
  const char* boldCyan = "";
  const char* boldGreen = "";
  const char* reset = "";
};

Style styleFor(const Context& ctx) {
  auto noColor = ctx.getenv("NO_COLOR");
  if (!ctx.terminalOut || (noColor && !noColor->empty())) return {};
  return {.bold = "\033[1m", .boldCyan = "\033[1;36m", .boldGreen = "\033[1;32m", .reset = "\033[0m"};
}

struct AuthLoginOptions {
  std::string apiURL;  // empty: the one the credentials name, else the built-in one
  bool withToken = false;
  bool noBrowser = false;
};

// How often a login without a browser looks at standard input while it waits
// for the loopback callback.
constexpr auto kPastePoll = std::chrono::milliseconds(100);
// A pasted address longer than this is no callback of ours.
constexpr std::size_t kMaxPastedLine = 64 * 1024;

// The first of the loopback callback and a pasted callback address on
// standard input that passes the same checks; a pasted line that fails them
// is told, and the login goes on waiting. Standard input is read only as far
// as it holds bytes already, so neither way of arriving holds up the other.
Result<std::string> waitForCallbackOrPaste(Context& ctx, httpd::LoginServer& server, const std::string& state,
                                           support::LineWriter& errLines) {
  const auto deadline = std::chrono::steady_clock::now() + ctx.loginTimeout;
  std::streambuf& in = *ctx.in.rdbuf();
  std::string pending;
  bool ended = false;
  auto tryLine = [&](std::string line) -> std::optional<std::string> {
    if (support::trimSpace(line).empty()) return std::nullopt;
    auto pasted = httpd::tokenFromPastedCallback(line, server.port(), state);
    if (pasted) return std::move(*pasted);
    errLines.line("\n  ✗ " + pasted.error().message + ". Paste the whole address the browser could not load.");
    return std::nullopt;
  };
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return fail("timed out", ErrorKind::timeout);
    auto token = server.wait(std::min(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now), kPastePoll));
    if (token || token.error().kind != ErrorKind::timeout) return token;
    while (!ended) {
      const std::streamsize ready = in.in_avail();
      if (ready < 0) {  // the end of input: a last line without its line feed counts too
        ended = true;
        if (auto found = tryLine(std::exchange(pending, {}))) return std::move(*found);
        break;
      }
      if (ready == 0) break;
      for (std::streamsize i = 0; i < ready; ++i) {
        const int c = in.sbumpc();
        if (c == std::char_traits<char>::eof()) break;
        if (c != '\n') {
          if (pending.size() < kMaxPastedLine) pending += static_cast<char>(c);
          continue;
        }
        if (auto found = tryLine(std::exchange(pending, {}))) return std::move(*found);
      }
    }
  }
}

// Saves `config` with the identity the platform gave for its token.
Result<> saveLogin(Context& ctx, config::Config& config, const api::WhoAmIResponse& me) {
  config.Email = me.User.Email;
  config.Name = me.User.Name;
  if (me.Developer) config.DeveloperID = me.Developer->ID;
  if (auto saved = config::Save(config, configLocation(ctx)); !saved) return wrap("save config", saved.error());
  return {};
}

// A token from standard input (for CI, where no browser can come back): the
// platform must accept it before anything is saved.
Result<> loginWithTokenRun(Context& ctx, config::Config config, support::LineWriter& errLines) {
  LineReader reader(ctx.in);
  const std::string token(support::trimSpace(reader.readLine()));
  if (token.empty()) return fail("no token on standard input");
  config.Token = token;
  auto me = newClient(ctx, config, errLines).WhoAmI();
  if (!me) return std::unexpected(me.error());
  if (auto saved = saveLogin(ctx, config, *me); !saved) return saved;
  ctx.out << "✓ Logged in as " << support::terminalText(config.Name) << " (" << support::terminalText(config.Email)
          << ")\n";
  return {};
}

Result<> loginRun(Context& ctx, const AuthLoginOptions& opts) {
  support::LineWriter errLines(ctx.err);
  auto where = configLocation(ctx);
  auto loaded = config::Load(where);
  if (!loaded) return std::unexpected(loaded.error());
  config::Config config = std::move(*loaded);
  if (!opts.apiURL.empty()) config.APIURL = opts.apiURL;
  if (opts.withToken) return loginWithTokenRun(ctx, std::move(config), errLines);

  if (!config.Token.empty()) {
    if (auto me = newClient(ctx, config, errLines).WhoAmI()) {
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

  const Style style = styleFor(ctx);
  ctx.out << "\n"
          << "  " << style.bold << "Quorva CLI Login" << style.reset << "\n"
          << "\n"
          << "  Your verification code:\n"
          << "\n"
          << "    " << style.boldCyan << *code << style.reset << "\n"
          << "\n"
          << "  Confirm this code matches in your browser,\n"
          << "  then click " << style.bold << "Authorize" << style.reset << ".\n"
          << "\n";
  ctx.out.flush();

  if (opts.noBrowser) {
    ctx.out << "  Open this address in a browser, on this machine or any other:\n  " << url << "\n\n"
            << "  After you click Authorize, the browser is sent to an address that starts with\n"
            << "  http://127.0.0.1:" << (*server)->port() << "/callback. If it cannot load that page (it runs\n"
            << "  on another machine), copy the whole address from its address bar, paste it\n"
            << "  here and press Enter.\n\n";
  } else if (auto opened = ctx.openBrowser(url); !opened) {
    ctx.out << "  Could not open browser. Visit:\n  " << url << "\n\n";
  }
  ctx.out << "  Waiting for authorization...";
  ctx.out.flush();

  auto token = opts.noBrowser ? waitForCallbackOrPaste(ctx, **server, *state, errLines)
                              : (*server)->wait(ctx.loginTimeout);
  if (!token) {
    if (token.error().kind == ErrorKind::timeout) return fail("authentication timed out (5 minutes)", ErrorKind::timeout);
    return wrap("auth failed", token.error());
  }
  (*server)->shutdown(kShutdownGrace);

  config.Token = std::move(*token);
  auto me = newClient(ctx, config, errLines).WhoAmI();
  if (!me) {
    if (auto saved = config::Save(config, where); !saved) return wrap("save config", saved.error());
    ctx.out << "\n  ✓ Authenticated (could not fetch profile: " << me.error().message << ")\n";
    return {};
  }
  if (auto saved = saveLogin(ctx, config, *me); !saved) return saved;
  ctx.out << "\n\n  " << style.boldGreen << "✓" << style.reset << " Logged in as " << style.bold
          << support::terminalText(config.Name) << style.reset << " (" << support::terminalText(config.Email) << ")\n"
          << "    Config saved to ~/.quorva/config.json\n\n";
  return {};
}

Result<> logoutRun(Context& ctx) {
  if (auto cleared = config::Clear(configLocation(ctx)); !cleared) return cleared;
  ctx.out << "✓ Logged out\n";
  return {};
}

// The identity as one JSON document: whether a token is there, and once one
// is, who it names and whether the platform accepted it just now.
void printWhoamiJSON(Context& ctx, const config::Config& config, const Result<api::WhoAmIResponse>* me) {
  nlohmann::ordered_json doc;
  doc["logged_in"] = me != nullptr;
  if (me != nullptr && *me) {
    doc["name"] = (*me)->User.Name;
    doc["email"] = (*me)->User.Email;
  } else if (me != nullptr) {
    doc["name"] = config.Name;
    doc["email"] = config.Email;
  }
  doc["api_url"] = config.GetAPIURL();
  if (me != nullptr) doc["verified"] = static_cast<bool>(*me);
  if (me != nullptr && *me && (*me)->Developer) doc["developer_id"] = (*me)->Developer->ID;
  if (!config.ActiveStore.empty()) doc["active_store"] = config.ActiveStore;
  ctx.out << support::toIndentedJSON(doc) << "\n";
}

Result<> whoamiRun(Context& ctx, const JSONOutputOptions& opts) {
  support::LineWriter errLines(ctx.err);
  auto loaded = config::Load(configLocation(ctx));
  if (!loaded) return std::unexpected(loaded.error());
  const config::Config& config = *loaded;
  if (config.Token.empty() && opts.json) {
    printWhoamiJSON(ctx, config, nullptr);
    return {};
  }
  if (config.Token.empty()) {
    ctx.out << "Not logged in. Run: quorva auth login\n";
    return {};
  }
  auto me = newClient(ctx, config, errLines).WhoAmI();
  if (opts.json) {
    printWhoamiJSON(ctx, config, &me);
    return {};
  }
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

AuthLoginOptions readAuthLoginOptions(const cli::Invocation& inv) {
  return {.apiURL = inv.flagText("api-url"),
          .withToken = inv.flagBool("with-token"),
          .noBrowser = inv.flagBool("no-browser")};
}

}  // namespace

CommandPtr newAuthLoginCommand(Context& ctx) {
  auto c = std::make_unique<cli::Command>("login", "Log in to your Quorva account via browser");
  c->longHelp =
      "Log in to your Quorva account via browser.\n"
      "\n"
      "With --with-token, the token is read from standard input instead and saved\n"
      "once the platform accepts it:  quorva auth login --with-token < token.txt\n"
      "\n"
      "With --no-browser (over SSH, in a container), the address to open is shown\n"
      "instead; open it in any browser, and if the page it finally lands on cannot\n"
      "load, paste that page's address here.\n"
      "\n"
      "Without logging in, QUORVA_TOKEN, QUORVA_STORE and QUORVA_API_URL stand in for\n"
      "the credentials file's token, active store and API URL for one process\n"
      "(see: quorva help environment).";
  c->flags = {{"api-url", 0, cli::FlagType::text, "", "Override the API URL (default: http://localhost:4000)"},
              {"with-token", 0, cli::FlagType::boolean, "false", "Read a token from standard input"},
              {"no-browser", 0, cli::FlagType::boolean, "false",
               "Start no browser: show the address to open, and take the callback address pasted on standard input"}};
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
  c->flags = {jsonOutputFlag()};
  setBody(*c, ctx, readJSONOutputOptions, whoamiRun);
  return c;
}

}  // namespace quorva::cmd
