/*
 * Builds the marketplace ZIP for a theme directory. It resolves the directory, optionally runs the
 * checker as a gate that stops on any error, loads the ignore rules, and packages the files. It
 * then measures the archive that was written and deletes it if it is over the size limit. One
 * outside-link warner is shared by the checker and the packager, so a link that both meet is
 * reported only once.
 */
#include <sys/stat.h>

#include <cstdint>
#include <ostream>

#include "checker/checker.h"
#include "cmd/commands.h"
#include "cmd/helpers.h"
#include "cmd/theme_dir.h"
#include "ignore/ignore.h"
#include "packager/packager.h"
#include "support/bytes.h"

namespace quorva::cmd {

namespace {

// The marketplace refuses larger archives.
constexpr std::uint64_t kMaxArchiveBytes = 10 * 1024 * 1024;

struct ThemePackageOptions {
  std::string path;
  std::string output;
  bool noCheck = false;
};

// Any severity that is neither error nor warning prints with the check mark.
std::string_view findingSign(std::string_view severity) {
  if (severity == checker::kSeverityError) return "✗";
  if (severity == checker::kSeverityWarning) return "⚠";
  return "✓";
}

// Runs the checker and prints its findings; ends the command with status 1
// when the theme has errors, since the marketplace would refuse it anyway.
Result<> checkGate(Context& ctx, const std::filesystem::path& dir,
                   const std::function<void(const std::string&)>& warn) {
  ctx.out << "  Running theme check...\n";
  auto report = checker::Check(dir, warn);
  if (!report) return wrap("check failed", report.error());
  for (const auto& r : report->Results) printFinding(ctx.out, findingSign(r.Severity), r);
  if (report->Errors > 0) {
    ctx.out << "\n  ✗ " << report->Errors << " errors found. Fix them before packaging.\n\n";
    // Output is flushed before silentExit, so the findings and the summary reach the terminal
    // before the status-1 exit.
    ctx.out.flush();
    return silentExit(1);
  }
  // Only reached when there are no errors, so the first count printed is always 0.
  ctx.out << "  ✓ " << report->Errors << " errors, " << report->Warnings << " warnings\n\n";
  return {};
}

Result<> themePackageRun(Context& ctx, const ThemePackageOptions& opts) {
  const std::filesystem::path dir = themeDirectory(ctx.cwd, opts.path);
  const auto warn = outsideLinkWarner(ctx.err);
  if (!opts.noCheck) {
    if (auto gate = checkGate(ctx, dir, warn); !gate) return gate;
  }

  const ignore::Matcher matcher = ignore::Load(dir);
  // A directory with no filename, such as the root, is printed as its full path.
  ctx.out << "  Packaging " << (dir.has_filename() ? dir.filename().string() : dir.string()) << "...\n";
  auto packed = packager::Package(dir, opts.output, matcher, ctx.cwd, warn);
  if (!packed) return wrap("package failed", packed.error());

  // Measured from the file written: that is what the developer uploads.
  const std::filesystem::path archive = ctx.cwd / packed->archivePath;
  std::uint64_t size = 0;
  // If stat fails, size stays 0 and the archive passes the limit check.
  if (struct stat st; ::stat(archive.c_str(), &st) == 0) size = static_cast<std::uint64_t>(st.st_size);
  // The limit is 10 × 1024 × 1024 = 10485760 bytes: exactly that size is accepted, one byte more
  // is refused.
  if (size > kMaxArchiveBytes) {
    ctx.out << "  ✗ ZIP size " << support::formatByteSize(size) << " exceeds 10MB limit\n";
    ctx.out.flush();
    // The oversized archive is removed, so no file is left behind that the marketplace would
    // reject.
    packager::deleteArchive(archive);
    return silentExit(1);
  }

  ctx.out << "  ✓ " << packed->fileCount << " files, " << support::formatByteSize(size) << " compressed\n";
  ctx.out << "  ✓ Created: " << packed->archivePath << "\n\n";
  ctx.out << "  Next: Upload this ZIP in your Developer Portal at\n";
  // The literal "{id}" is printed for the developer to fill in.
  ctx.out << "        " << QUORVA_PORTAL_URL << "/dashboard/themes/{id}\n";
  ctx.out << "\n";
  return {};
}

ThemePackageOptions readThemePackageOptions(const cli::Invocation& inv) {
  return {.path = inv.flagText("path"), .output = inv.flagText("output"), .noCheck = inv.flagBool("no-check")};
}

}  // namespace

CommandPtr newThemePackageCommand(Context& ctx) {
  auto c = std::make_unique<cli::Command>("package", "Create a ZIP file for marketplace submission");
  c->longHelp =
      "Validates your theme and creates a ZIP file ready for upload.\n"
      "\n"
      "Runs theme check first. If errors exist, packaging is aborted.\n"
      "The ZIP is named {name}-{version}.zip based on theme.json.";
  c->flags = {
      {"path", 0, cli::FlagType::text, ".", "Theme directory"},
      {"output", 0, cli::FlagType::text, "", "Output ZIP path (default: {name}-{version}.zip)"},
      {"no-check", 0, cli::FlagType::boolean, "false", "Skip theme check (not recommended)"},
  };
  // setBody rather than setGatedBody: packaging works on local files only and its run takes no
  // Session.
  setBody(*c, ctx, readThemePackageOptions, themePackageRun);
  return c;
}

}  // namespace quorva::cmd
