#include <ostream>

#include "checker/checker.h"
#include "cmd/commands.h"
#include "cmd/helpers.h"
#include "cmd/theme_dir.h"

namespace quorva::cmd {

namespace {

struct ThemeCheckOptions {
  std::string path;
  bool json = false;
  bool failOnWarning = false;
};

std::string_view severitySign(std::string_view severity) {
  if (severity == checker::kSeverityError) return "✗";
  if (severity == checker::kSeverityWarning) return "⚠";
  if (severity == checker::kSeverityInfo) return "ℹ";
  return "✓";
}

void printReport(std::ostream& out, const std::filesystem::path& dir, const checker::Report& report) {
  const std::string name = dir.has_filename() ? dir.filename().string() : dir.string();
  out << "\n  Checking " << name << "...\n\n";
  for (const auto& r : report.Results) printFinding(out, severitySign(r.Severity), r);
  if (report.Results.empty()) out << "  ✓ All checks passed!\n";
  out << "\n  Total size: " << checker::formatSize(report.Size) << "\n";
  out << "  Result: " << report.Errors << " errors, " << report.Warnings << " warnings";
  if (report.Errors == 0) out << " — ready to submit ✓";
  out << "\n\n";
}

Result<> themeCheckRun(Context& ctx, const ThemeCheckOptions& opts) {
  const std::filesystem::path dir = themeDirectory(ctx.cwd, opts.path);
  auto report = checker::Check(dir, outsideLinkWarner(ctx.err));
  if (!report) return wrap("check failed", report.error());

  if (opts.json) {
    ctx.out << checker::reportJSON(*report) << "\n";
  } else {
    printReport(ctx.out, dir, *report);
  }
  ctx.out.flush();

  // The report is the whole explanation of a failing status.
  if (report->Errors > 0) return silentExit(1);
  if (opts.failOnWarning && report->Warnings > 0) return silentExit(1);
  return {};
}

ThemeCheckOptions readThemeCheckOptions(const cli::Invocation& inv) {
  return {.path = inv.flagText("path"), .json = inv.flagBool("json"), .failOnWarning = inv.flagBool("fail-on-warning")};
}

}  // namespace

CommandPtr newThemeCheckCommand(Context& ctx) {
  auto c = std::make_unique<cli::Command>("check", "Validate theme structure and Liquid syntax");
  c->longHelp =
      "Checks the current theme directory for errors and warnings.\n"
      "\n"
      "Validates:\n"
      "  ✓ Required files (layout/theme.liquid, templates/index.liquid, etc.)\n"
      "  ✓ Liquid syntax (balanced tags)\n"
      "  ✓ No external CDN links\n"
      "  ✓ No hardcoded API keys\n"
      "  ✓ File size limits (10MB total, 2MB per image)\n"
      "  ✓ JSON validity\n"
      "  ✓ theme.json manifest";
  c->flags = {
      {"path", 0, cli::FlagType::text, ".", "Theme directory to check"},
      {"json", 0, cli::FlagType::boolean, "false", "Output as JSON"},
      {"fail-on-warning", 0, cli::FlagType::boolean, "false", "Exit with error if warnings exist"},
  };
  setBody(*c, ctx, readThemeCheckOptions, themeCheckRun);
  return c;
}

}  // namespace quorva::cmd
