#include "cmd/commands.h"
#include "cmd/helpers.h"

namespace quorva::cmd {

CommandPtr newThemeDevCommand(Context& ctx) {
  auto c = std::make_unique<cli::Command>("dev", "Start local development server with hot-reload");
  c->longHelp =
      "Starts a local proxy server and file watcher for live theme development.\n"
      "\n"
      "  1. Pushes all local theme files to the dev store\n"
      "  2. Starts a file watcher for changes\n"
      "  3. Starts a local server at http://127.0.0.1:9292\n"
      "  4. Injects live-reload script into HTML pages\n"
      "  5. On file change: uploads → invalidates cache → reloads browser";
  c->flags = {
      {"path", 0, cli::FlagType::text, ".", "Theme directory"},
      {"port", 0, cli::FlagType::integer, "9292", "Local server port"},
      {"no-open", 0, cli::FlagType::boolean, "false", "Don't auto-open browser"},
      {"no-delete", 0, cli::FlagType::boolean, "false", "Don't delete remote files on local delete"},
  };
  c->body = requireAuth(ctx, [](const cli::Invocation&, config::Config&, api::Client&) -> Result<> {
    return notImplemented("theme dev");
  });
  return c;
}

}  // namespace quorva::cmd
