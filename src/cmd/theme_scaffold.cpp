#include <sys/stat.h>

#include <filesystem>
#include <ostream>

#include "api/network.h"
#include "cmd/commands.h"
#include "cmd/helpers.h"
#include "config/config.h"
#include "starter/project_files.h"
#include "starter/scaffold.h"
#include "starter/skeleton.h"
#include "support/line_writer.h"
#include "support/quote.h"

namespace quorva::cmd {

namespace {

struct ThemeInitOptions {
  std::string name = "my-theme";
};

// The name is a path as mkdir takes it: relative to the working directory,
// ".." stepping out of it, and an absolute name the directory itself.
std::filesystem::path targetDir(const std::filesystem::path& cwd, const std::string& name) {
  return (cwd / std::filesystem::path(name)).lexically_normal();
}

// Anything at the path counts, even a dangling link, so init never writes
// through something that was there before. Failures other than absence count
// as absence: the writes that follow then report the real problem.
bool somethingAt(const std::filesystem::path& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// The credentials only choose where the platform is; a file that cannot be
// read means the built-in address.
std::string apiBaseURL(const Context& ctx) {
  auto config = config::Load(configLocation(ctx));
  return config ? config->GetAPIURL() : config::Config{}.GetAPIURL();
}

Result<> themeInitRun(Context& ctx, const ThemeInitOptions& opts) {
  const std::filesystem::path target = targetDir(ctx.cwd, opts.name);
  if (somethingAt(target)) return fail("directory " + support::quote(opts.name) + " already exists");

  const std::string baseURL = apiBaseURL(ctx);
  ctx.out << "Downloading Wren theme from " << baseURL << "...\n";
  ctx.out.flush();

  int fileCount = 0;
  auto warn = [&ctx](const std::string& line) { ctx.out << "⚠  " << line << "\n"; };
  support::LineWriter errLines(ctx.err);
  if (auto downloaded = starter::downloadAndExtractSkeleton(baseURL, target, opts.name, ctx.requestTimeout, {}, warn,
                                                            rateLimitWaits(ctx, errLines),
                                                            api::networkFromEnvironment(ctx.getenv))) {
    fileCount = *downloaded;
  } else {
    ctx.out << "⚠  API download failed: " << downloaded.error().message << "\n";
    ctx.out << "  Falling back to built-in scaffold...\n";
    // The directory was not there before this run, so what the failed unpack
    // left in it is ours to remove: a plain file where the scaffold needs a
    // directory would otherwise fail the fallback too. A fallback that fails
    // leaves nothing behind either, so that running init again can work.
    std::error_code ignored;
    std::filesystem::remove_all(target, ignored);
    const starter::FileTable files = starter::scaffoldFiles(opts.name);
    if (auto written = starter::writeFileTable(target, files); !written) {
      std::filesystem::remove_all(target, ignored);
      return written;
    }
    fileCount = static_cast<int>(files.size());
  }

  ctx.out << "✓ Theme scaffolded: " << opts.name << "/ (" << fileCount << " files)\n"
          << "\n"
          << "  Next steps:\n"
          << "    cd " << support::shellWord(opts.name) << "\n"
          << "    quorva auth login\n"
          << "    quorva theme dev --store=your-store\n";
  return {};
}

ThemeInitOptions readThemeInitOptions(const cli::Invocation& inv) {
  ThemeInitOptions opts;
  if (!inv.args().empty()) opts.name = inv.args().front();
  return opts;
}

}  // namespace

CommandPtr newThemeInitCommand(Context& ctx) {
  auto c = std::make_unique<cli::Command>("init [name]", "Scaffold a new Wren theme in the current directory");
  c->longHelp = "Downloads the Wren starter theme from Quorva and scaffolds it in a new directory, ready to edit.";
  c->args = cli::ArgRule::atMost(1);
  setBody(*c, ctx, readThemeInitOptions, themeInitRun);
  return c;
}

}  // namespace quorva::cmd
