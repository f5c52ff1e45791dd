/*
 * Implements the app init, link, deploy and info commands. Each factory declares its flags and
 * pairs a read*Options function, which copies flags and arguments into a plain struct, with a run
 * function through setBody or setGatedBody; the run functions given to setGatedBody also receive a
 * Session whose client calls the platform's API. The commands share the working directory from
 * Context, the manifest file found there and a saved project binding: link and deploy write the
 * binding, and deploy and info read it to find the app by id.
 */
#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <ostream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "api/client.h"
#include "api/records_json.h"
#include "cmd/app_binding.h"
#include "cmd/commands.h"
#include "cmd/helpers.h"
#include "cmd/prompt.h"
#include "manifest/manifest.h"
#include "support/json_output.h"
#include "support/quote.h"
#include "support/table.h"
#include "support/text.h"

namespace quorva::cmd {

namespace fs = std::filesystem;

namespace {

constexpr const char* kWebhookCallback = "http://localhost:8080/webhooks/quorva";

Result<fs::path> workingDirectory(const Context& ctx) {
  // An empty ctx.cwd means the working directory could not be determined; every command checks
  // this first.
  if (ctx.cwd.empty()) return fail("getwd: the current directory cannot be determined");
  return ctx.cwd;
}

std::string joinComma(const std::vector<std::string>& items) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ", ";
    out += items[i];
  }
  return out;
}

// ---- app init ----

struct AppInitOptions {
  std::string name;
  std::string handle;
  bool force = false;
};

Result<> appInitRun(Context& ctx, const AppInitOptions& opts) {
  auto cwd = workingDirectory(ctx);
  if (!cwd) return std::unexpected(cwd.error());
  const fs::path target = *cwd / manifest::kFileName;
  // Any successful stat counts as an existing file; --force skips the check, and Write then
  // replaces the file.
  if (struct stat st; ::stat(target.c_str(), &st) == 0 && !opts.force) {
    return fail(fmt::format("{} already exists (use --force to overwrite)", manifest::kFileName));
  }

  const std::string folder = cwd->filename().string();
  // A flag value, when given, becomes the prompt's default; otherwise the default is derived from
  // the directory's name.
  const std::string defaultName = !opts.name.empty() ? opts.name : toTitleFromFolder(folder);
  const std::string defaultHandle = !opts.handle.empty() ? opts.handle : slugify(folder);

  LineReader in(ctx.in);
  manifest::Manifest m;
  m.Name = promptLine(ctx.out, in, "App name", defaultName);
  m.Handle = promptLine(ctx.out, in, "Handle (lowercase, hyphen-separated)", defaultHandle);
  m.Tagline = promptLine(ctx.out, in, "Tagline", "");
  m.AppURL = promptLine(ctx.out, in, "App URL", "http://localhost:3000");
  // The embedded URL defaults to the app URL just entered, so the order of these prompts matters.
  m.EmbeddedURL = promptLine(ctx.out, in, "Embedded URL", m.AppURL);
  const std::string redirect = promptLine(ctx.out, in, "OAuth redirect URL", "http://localhost:8080/oauth/callback");
  const std::string scopes =
      promptLine(ctx.out, in, "Scopes (comma separated)", "read_orders,read_customers,write_metafields,write_webhooks");
  m.Distribution = promptLine(ctx.out, in, "Distribution (private|public)", "private");

  // The comma-separated answer is split into the scope list.
  m.Access = manifest::Access{splitCsv(scopes)};
  m.Auth = manifest::Auth{{redirect}, {m.EmbeddedURL}};
  // Both webhooks are always written and share the one callback constant.
  m.Webhooks = {{"orders/create", kWebhookCallback}, {"app/uninstalled", kWebhookCallback}};

  if (auto written = manifest::Write(target, m); !written) return wrap("write manifest", written.error());
  ctx.out << "✓ Wrote " << manifest::kFileName << "\n";
  ctx.out << "  Next: quorva app deploy\n";
  return {};
}

// ---- app link ----

struct AppLinkOptions {
  std::string app;  // handle or id; empty: ask
  bool pull = false;
};

// The number at the start of `answer` (an optional sign, then digits); `fallback`
// when there is none. A number too large for the type is kept as the largest.
long long leadingNumber(std::string_view answer, long long fallback) {
  // The sign is handled here because the digits are parsed without it. Examples: "3 please" gives
  // 3, "-2" gives -2, "x" gives fallback.
  bool negative = false;
  if (!answer.empty() && (answer.front() == '+' || answer.front() == '-')) {
    negative = answer.front() == '-';
    answer.remove_prefix(1);
  }
  long long value = 0;
  const auto [end, ec] = std::from_chars(answer.data(), answer.data() + answer.size(), value);
  // end left at the start means no digits were read, which also covers an empty answer; pickApp
  // then gets 1, the shown default.
  if (end == answer.data()) return fallback;
  // On overflow from_chars leaves value unchanged, so the result saturates by sign instead.
  if (ec == std::errc::result_out_of_range) return negative ? LLONG_MIN : LLONG_MAX;
  return negative ? -value : value;
}

Result<const api::DeveloperApp*> pickApp(Context& ctx, const std::vector<api::DeveloperApp>& apps) {
  ctx.out << "Pick an app to link:\n";
  for (std::size_t i = 0; i < apps.size(); ++i) {
    ctx.out << "  " << i + 1 << ". " << support::terminalText(apps[i].Name) << " ("
            << support::terminalText(apps[i].Handle) << ")\n";
  }
  ctx.out << "Choice [1]: ";
  ctx.out.flush();
  LineReader in(ctx.in);
  const std::string answer = in.readLine();
  const long long choice = leadingNumber(support::trimSpace(answer), 1);
  // The cast to unsigned comes after the < 1 check, so only positive choices are compared with the
  // size. With three apps, "0" and "4" are both rejected.
  if (choice < 1 || static_cast<unsigned long long>(choice) > apps.size()) return fail("invalid choice");
  // Choices are shown starting at 1, hence the minus one.
  return &apps[static_cast<std::size_t>(choice - 1)];
}

Result<> appLinkRun(Context& ctx, const AppLinkOptions& opts, const Session& session) {
  auto cwd = workingDirectory(ctx);
  if (!cwd) return std::unexpected(cwd.error());
  auto apps = session.client.ListDeveloperApps();
  if (!apps) return wrap("list apps", apps.error());
  if (apps->empty()) return fail("you have no apps yet — run `quorva app init` then `quorva app deploy`");

  const api::DeveloperApp* chosen = nullptr;
  if (!opts.app.empty()) {
    for (const auto& a : *apps) {
      // An argument may match either the handle or the id; the first app that matches wins.
      if (a.Handle == opts.app || a.ID == opts.app) {
        chosen = &a;
        break;
      }
    }
    if (!chosen) return fail(fmt::format("no app matches {}", support::quote(opts.app)));
  } else {
    auto picked = pickApp(ctx, *apps);
    if (!picked) return std::unexpected(picked.error());
    chosen = *picked;
  }

  // The binding is saved before the manifest is written, so a later write failure still leaves the
  // directory linked.
  if (auto saved = saveProjectBinding(*cwd, *chosen, configLocation(ctx)); !saved) return saved;
  ctx.out << "✓ Linked to " << support::terminalText(chosen->Name) << " (" << support::terminalText(chosen->Handle)
          << ")\n";

  const fs::path target = *cwd / manifest::kFileName;
  struct stat st;
  // Only a definite ENOENT counts as missing; on any other stat error an existing manifest is
  // rewritten only with --pull.
  const bool missing = ::stat(target.c_str(), &st) != 0 && errno == ENOENT;
  if (missing || opts.pull) {
    if (auto written = manifest::Write(target, developerAppToManifest(*chosen)); !written) {
      return wrap("write manifest", written.error());
    }
    ctx.out << "✓ Wrote " << manifest::kFileName << " from server config\n";
  }
  return {};
}

// ---- app deploy ----

struct AppDeployOptions {
  bool dryRun = false;
  bool yes = false;
};

// The app a manifest stands for: the bound app if the platform still has it,
// else the first of the developer's apps with the manifest's handle; none for a new app.
Result<std::optional<api::DeveloperApp>> deployTarget(Context& ctx, const api::Client& client,
                                                      const fs::path& manifestDir, const manifest::Manifest& m) {
  auto binding = loadProjectBinding(manifestDir);
  // The binding is used only when it loaded, exists and has an id; any other case falls through to
  // the handle lookup without an error.
  if (binding && *binding && !(*binding)->AppID.empty()) {
    const std::string& id = (*binding)->AppID;
    auto bound = client.GetDeveloperApp(id);
    if (bound) return std::optional<api::DeveloperApp>(std::move(*bound));
    // A bound app that cannot be fetched is reported, and the handle lookup below is tried
    // instead.
    ctx.out << "! Linked app " << support::terminalText(id) << " not found (" << bound.error().message
            << ") — looking up by handle…\n";
  }
  auto apps = client.ListDeveloperApps();
  if (!apps) return wrap("list apps", apps.error());
  for (auto& a : *apps) {
    if (a.Handle == m.Handle) return std::optional<api::DeveloperApp>(std::move(a));
  }
  // An empty optional means no app matches, and deploy will create one.
  return std::optional<api::DeveloperApp>();
}

void printCreationSummary(std::ostream& out, const manifest::Manifest& m) {
  out << "\nCreating new app " << m.Handle << "\n";
  out << "  name:         " << m.Name << "\n";
  // An empty distribution is shown as "private".
  out << "  distribution: " << (m.Distribution.empty() ? "private" : m.Distribution) << "\n";
  if (m.Access) out << "  scopes:       " << joinComma(m.Access->Scopes) << "\n";
  out << "\n";
}

Result<> appDeployRun(Context& ctx, const AppDeployOptions& opts, const Session& session) {
  auto cwd = workingDirectory(ctx);
  if (!cwd) return std::unexpected(cwd.error());
  const fs::path manifestPath = manifest::Find(*cwd);
  if (manifestPath.empty()) {
    return fail(fmt::format("no {} found in this directory or any parent (run `quorva app init`)", manifest::kFileName));
  }
  const fs::path manifestDir = manifestPath.parent_path();
  auto m = manifest::Read(manifestPath);
  if (!m) return std::unexpected(m.error());

  auto target = deployTarget(ctx, session.client, manifestDir, *m);
  if (!target) return std::unexpected(target.error());

  if (*target) {
    // The server's app is converted into a manifest and compared with the local one; with no
    // differences the command ends before any prompt or request.
    const auto lines = manifest::Diff(*m, developerAppToManifest(**target));
    if (lines.empty()) {
      ctx.out << "✓ No changes to deploy — manifest matches server.\n";
      return {};
    }
    ctx.out << "\nDiff for " << m->Handle << "\n";
    for (const auto& line : lines) ctx.out << line << "\n";
    ctx.out << "\n";
  } else {
    printCreationSummary(ctx.out, *m);
  }

  // A dry run shows the diff or the creation summary and stops before the prompt and any request.
  if (opts.dryRun) {
    ctx.out << "(dry run — nothing pushed)\n";
    return {};
  }
  if (!opts.yes) {
    LineReader in(ctx.in);
    // confirm is told whether this updates an existing app or creates a new one.
    if (!confirm(ctx.out, in, target->has_value())) {
      ctx.out << "Cancelled.\n";
      return {};
    }
  }

  const api::DeveloperAppMutation body = manifestToMutation(*m);
  // The presence of a target decides between update and create; both use the same mutation body
  // built from the manifest.
  auto deployed = *target ? session.client.UpdateDeveloperApp(**target, body) : session.client.CreateDeveloperApp(body);
  if (!deployed) return wrap("deploy", deployed.error());
  ctx.out << "✓ Deployed " << support::terminalText(deployed->Handle) << " (id " << support::terminalText(deployed->ID)
          << ")\n";

  // A failed save is only a warning because the deploy has already happened; a saved binding lets
  // the next deploy and info find the app by id.
  if (auto saved = saveProjectBinding(manifestDir, *deployed, configLocation(ctx)); !saved) {
    ctx.out << "! could not save app binding: " << saved.error().message << "\n";
  }
  // The platform shows a new app's secret once; an update never carries it.
  if (!*target && !deployed->ClientSecret.empty()) {
    ctx.out << "\n! Save this client_secret — it won't be shown again:\n";
    ctx.out << "  client_id:     " << deployed->ClientID << "\n";
    ctx.out << "  client_secret: " << deployed->ClientSecret << "\n";
  }
  return {};
}

// ---- app info ----

Result<> appInfoRun(Context& ctx, const JSONOutputOptions& opts, const Session& session) {
  auto cwd = workingDirectory(ctx);
  if (!cwd) return std::unexpected(cwd.error());
  auto binding = loadProjectBinding(*cwd);
  // Info needs a binding that loaded, exists and holds an app id; it never falls back to a handle
  // lookup.
  if (!binding || !*binding || (*binding)->AppID.empty()) {
    return fail("no app linked here (run `quorva app link` or `quorva app deploy`)");
  }
  auto app = session.client.GetDeveloperApp((*binding)->AppID);
  if (!app) return wrap("get app", app.error());
  if (opts.json) {
    // As the table: the state of the app, never its secret.
    api::DeveloperApp shown = *app;
    shown.ClientSecret.clear();
    ctx.out << support::toIndentedJSON(api::toJSON(shown)) << "\n";
    return {};
  }

  // The table shows the client id but never the client secret.
  support::TableWriter table;
  table.addRow({"name", app->Name});
  table.addRow({"handle", app->Handle});
  table.addRow({"id", app->ID});
  table.addRow({"status", app->Status});
  table.addRow({"distribution", app->Distribution});
  table.addRow({"client_id", app->ClientID});
  table.addRow({"app_url", app->AppURL});
  table.addRow({"embedded_url", app->EmbeddedURL});
  table.addRow({"scopes", joinComma(app->RequestedScopes)});
  table.addRow({"redirect_urls", joinComma(app->RedirectURLs)});
  table.addRow({"allowed_origins", joinComma(app->AllowedOrigins)});
  table.flush(ctx.out);

  if (!app->WebhookSubscriptions.empty()) {
    ctx.out << "\nwebhooks:\n";
    for (const auto& w : app->WebhookSubscriptions)
      ctx.out << "  " << support::terminalText(w.Topic) << " → " << support::terminalText(w.CallbackURL) << "\n";
  }
  if (!app->Extensions.empty()) {
    ctx.out << "\nextensions:\n";
    for (const auto& e : app->Extensions)
      ctx.out << "  " << support::terminalText(e.Type) << " " << support::terminalText(e.Name) << " "
              << support::terminalText(e.TargetURL) << "\n";
  }
  return {};
}

AppInitOptions readAppInitOptions(const cli::Invocation& inv) {
  // Designated initialisers must follow the member order of AppInitOptions.
  return {.name = inv.flagText("name"), .handle = inv.flagText("handle"), .force = inv.flagBool("force")};
}

AppLinkOptions readAppLinkOptions(const cli::Invocation& inv) {
  // The only allowed positional argument, if any, is the handle or id; no argument leads to the
  // interactive pick.
  return {.app = inv.args().empty() ? std::string() : inv.args().front(), .pull = inv.flagBool("pull")};
}

AppDeployOptions readAppDeployOptions(const cli::Invocation& inv) {
  return {.dryRun = inv.flagBool("dry-run"), .yes = inv.flagBool("yes")};
}

}  // namespace

CommandPtr newAppInitCommand(Context& ctx) {
  auto c = std::make_unique<cli::Command>("init", "Scaffold an quorva.app.toml in the current directory");
  c->flags = {
      {"name", 0, cli::FlagType::text, "", "App name"},
      {"handle", 0, cli::FlagType::text, "", "App handle (lowercase, hyphen-separated)"},
      {"force", 0, cli::FlagType::boolean, "false", "Overwrite an existing quorva.app.toml"},
  };
  // init uses setBody, without a Session, because it only prompts and writes a local file.
  setBody(*c, ctx, readAppInitOptions, appInitRun);
  return c;
}

CommandPtr newAppLinkCommand(Context& ctx) {
  auto c = std::make_unique<cli::Command>("link [handle]", "Bind the local manifest to an existing app on Quorva");
  // At most one positional argument is accepted: the handle or id to link.
  c->args = cli::ArgRule::atMost(1);
  c->flags = {{"pull", 0, cli::FlagType::boolean, "false", "Overwrite local manifest with server config after linking"}};
  // link, deploy and info use setGatedBody because their run functions need a Session to reach the
  // API.
  setGatedBody(*c, ctx, readAppLinkOptions, appLinkRun);
  return c;
}

CommandPtr newAppDeployCommand(Context& ctx) {
  auto c = std::make_unique<cli::Command>("deploy", "Push the local manifest to Quorva");
  c->flags = {
      {"dry-run", 0, cli::FlagType::boolean, "false", "Show what would change without pushing"},
      {"yes", 'y', cli::FlagType::boolean, "false", "Skip the confirmation prompt"},
  };
  setGatedBody(*c, ctx, readAppDeployOptions, appDeployRun);
  return c;
}

CommandPtr newAppInfoCommand(Context& ctx) {
  auto c = std::make_unique<cli::Command>("info", "Show the server-side state of the linked app");
  c->flags = {jsonOutputFlag()};
  setGatedBody(*c, ctx, readJSONOutputOptions, appInfoRun);
  return c;
}

}  // namespace quorva::cmd
