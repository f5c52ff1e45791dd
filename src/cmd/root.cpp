/*
 * Builds the command tree and runs it. newRootCommand creates the root with its help text and two
 * persistent flags, then four groups whose subcommands are registered through addLater callbacks
 * that capture the shared Context by reference, so that Context must outlive the tree.
 * newProgramTree adds the version. Execute runs a tree against a given Context. Main builds a
 * Context over the real standard streams and writes answers that need no run straight to standard
 * output; only otherwise does it open the streams and run, and finish turns the result into the
 * exit status.
 */
#include <unistd.h>

#include <new>
#include <ostream>

#include "cmd/system_context.h"
#include "support/unique_fd.h"

#include "cmd/commands.h"

namespace quorva::cmd {

namespace {
constexpr const char* kVersion = QUORVA_VERSION;  // the project version in CMakeLists.txt

// A bare group with only its usage name and short help; its subcommands arrive later through
// addLater.
CommandPtr group(const char* use, const char* shortHelp) {
  return std::make_unique<cli::Command>(use, shortHelp);
}
}  // namespace

CommandPtr newRootCommand(Context& ctx) {
  auto root = std::make_unique<cli::Command>("quorva", "Quorva CLI — build themes, ship apps, manage dev stores");
  root->longHelp =
      "Quorva CLI is the developer tool for the Quorva e-commerce platform.\n"
      "\n"
      "Build themes locally with hot-reload, ship external apps to the marketplace,\n"
      "and manage dev stores from your terminal.\n"
      "\n"
      "Get started:\n"
      "  quorva auth login        Log in with your developer account\n"
      "  quorva store create      Create a dev store sandbox\n"
      "\n"
      "  quorva theme init        Scaffold a new theme\n"
      "  quorva theme dev         Start local development with hot-reload\n"
      "  quorva theme push        Upload theme files to your dev store\n"
      "\n"
      "  quorva app init          Scaffold an external app (quorva.app.toml)\n"
      "  quorva app deploy        Push the manifest to Quorva\n"
      "  quorva app info          Show the linked app's server-side state";
  root->helpTopics = helpTopics();
  // Both are text flags with an empty default, with the short forms -e and -s.
  root->persistentFlags = {
      {"environment", 'e', cli::FlagType::text, "", "Environment from quorva.toml (default: development)"},
      {"store", 's', cli::FlagType::text, "", "Dev store (ID or subdomain)"},
  };

  auto app = group("app", "Build, deploy, and manage Quorva apps");
  app->longHelp =
      "Develop external apps that install onto Quorva stores.\n"
      "\n"
      "Workflow:\n"
      "  quorva app init     Scaffold an quorva.app.toml in the current directory\n"
      "  quorva app deploy   Push the manifest to Quorva (create or update)\n"
      "  quorva app info     Show the server-side state of the linked app\n"
      "  quorva app link     Bind the local manifest to an existing app";
  // Registers a callback instead of building the subcommands now; it captures ctx by reference, so
  // the Context must stay alive as long as the tree can invoke it.
  app->addLater([&ctx](cli::Command& g) {
    g.add(newAppInitCommand(ctx));
    g.add(newAppLinkCommand(ctx));
    g.add(newAppDeployCommand(ctx));
    g.add(newAppInfoCommand(ctx));
  });

  auto auth = group("auth", "Manage authentication");
  auth->addLater([&ctx](cli::Command& g) {
    g.add(newAuthLoginCommand(ctx));
    g.add(newAuthLogoutCommand(ctx));
    g.add(newAuthWhoamiCommand(ctx));
  });

  auto store = group("store", "Manage dev stores");
  store->addLater([&ctx](cli::Command& g) {
    g.add(newStoreListCommand(ctx));
    g.add(newStoreCreateCommand(ctx));
    g.add(newStoreUseCommand(ctx));
    g.add(newStoreOpenCommand(ctx));
    g.add(newStoreResetCommand(ctx));
    g.add(newStoreTransferCommand(ctx));
  });

  auto theme = group("theme", "Manage theme files");
  theme->addLater([&ctx](cli::Command& g) {
    g.add(newThemeInitCommand(ctx));
    g.add(newThemePushCommand(ctx));
    g.add(newThemePullCommand(ctx));
    g.add(newThemeFilesCommand(ctx));
    g.add(newThemeCheckCommand(ctx));
    g.add(newThemeDevCommand(ctx));
    g.add(newThemeListCommand(ctx));
    g.add(newThemeInfoCommand(ctx));
    g.add(newThemePublishCommand(ctx));
    g.add(newThemeDuplicateCommand(ctx));
    g.add(newThemeDeleteCommand(ctx));
    g.add(newThemeOpenCommand(ctx));
    g.add(newThemeRenameCommand(ctx));
    g.add(newThemePackageCommand(ctx));
    g.add(newThemeShareCommand(ctx));
  });

  // Each group is moved into the root only after its callback is set; the local pointers are empty
  // afterwards.
  root->add(std::move(app));
  root->add(std::move(auth));
  root->add(std::move(store));
  root->add(std::move(theme));
  return root;
}

namespace {
int finish(Context& ctx, cli::Command& root, const std::vector<std::string>& args) {
  Result<> result;
  try {
    // Only bad_alloc is caught here; any other exception leaves finish.
    result = cli::execute(root, args, ctx.out, ctx.err);
  } catch (const std::bad_alloc&) {
    // Whatever asked for it is given up; the user is told, not shown an abort.
    result = fail("out of memory");
  }
  // Flushed in every case, so output written before a failure is not lost behind the error
  // message.
  ctx.out.flush();
  if (result) return 0;
  // A silent exit prints nothing and returns its own status; every other failure prints its
  // message and returns 1.
  if (result.error().kind == ErrorKind::silentExit) return result.error().exitCode;
  ctx.err << result.error().message << '\n';
  ctx.err.flush();
  return 1;
}
}  // namespace

CommandPtr newProgramTree(Context& ctx) {
  auto root = newRootCommand(ctx);
  // Set here rather than in newRootCommand, so the trees used by both Execute and Main carry the
  // version.
  root->version = kVersion;
  return root;
}

int Execute(Context& ctx, const std::vector<std::string>& args) {
  // The tree is built for each call and lives only for this run, inside the lifetime of the ctx
  // its callbacks capture.
  auto root = newProgramTree(ctx);
  return finish(ctx, *root, args);
}

int Main(const std::vector<std::string>& args) {
  StandardStreams streams;
  Context ctx = systemContext(streams);
  auto root = newProgramTree(ctx);
  // When the tree can answer without running a command, the text goes straight to the standard
  // output descriptor; the streams are never opened in that case.
  if (auto text = cli::answerWithoutRunning(*root, args)) {
    // Like the streams, a closed or full output is not reported here.
    (void)support::writeAll(STDOUT_FILENO, *text);
    return 0;
  }
  // ctx already refers to the streams' storage, and open constructs the streams there; this must
  // happen before finish writes through ctx.
  streams.open();
  return finish(ctx, *root, args);
}

}  // namespace quorva::cmd
