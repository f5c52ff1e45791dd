/*
 * Implements the theme check command. Its flags are read into options, and one report format is
 * settled from --json and --format. The checker then runs on the theme directory and prints its
 * findings as text, JSON or SARIF. The process exits with status 1, silently, when there are
 * errors, or when there are warnings and --fail-on-warning is given.
 */
#include <fmt/format.h>

#include <ostream>

#include "checker/checker.h"
#include "checker/sarif.h"
#include "cmd/commands.h"
#include "cmd/helpers.h"
#include "cmd/theme_dir.h"

namespace quorva::cmd {

namespace {


enum class ReportFormat { text, json, sarif };

struct ThemeCheckOptions {
  std::string path;
  bool json = false;
  std::string format;  // empty when --format is not given
  bool failOnWarning = false;
};

// --json is kept as the short way to say --format json.
Result<ReportFormat> reportFormat(const ThemeCheckOptions& opts) {
  // --json only sets the starting format, and an explicit --format replaces it. For example,
  // --format sarif gives sarif, --json with --format json gives json, and --json with --format
  // text is refused.
  ReportFormat format = opts.json ? ReportFormat::json : ReportFormat::text;
  if (opts.format.empty()) return format;
  if (opts.format == "text") {
    format = ReportFormat::text;
  } else if (opts.format == "json") {
    format = ReportFormat::json;
  } else if (opts.format == "sarif") {
    format = ReportFormat::sarif;
  } else {
    return fail(fmt::format("invalid --format \"{}\": use text, json or sarif", opts.format));
  }
  // A conflict between the two flags is an error rather than letting one of them win quietly.
  if (opts.json && format != ReportFormat::json) {
    return fail(fmt::format("--json and --format {} cannot be used together", opts.format));
  }
  return format;
}

// Any severity outside the three known ones is shown with the passing mark.
std::string_view severitySign(std::string_view severity) {
  if (severity == checker::kSeverityError) return "✗";
  if (severity == checker::kSeverityWarning) return "⚠";
  if (severity == checker::kSeverityInfo) return "ℹ";
  return "✓";
}

void printReport(std::ostream& out, const std::filesystem::path& dir, const checker::Report& report) {
  // A path that ends in a separator has no filename, so the whole path is shown instead.
  const std::string name = dir.has_filename() ? dir.filename().string() : dir.string();
  out << "\n  Checking " << name << "...\n\n";
  for (const auto& r : report.Results) printFinding(out, severitySign(r.Severity), r);
  if (report.Results.empty()) out << "  ✓ All checks passed!\n";
  out << "\n  Total size: " << checker::formatSize(report.Size) << "\n";
  out << "  Result: " << report.Errors << " errors, " << report.Warnings << " warnings";
  // Warnings do not affect this verdict; only errors do.
  if (report.Errors == 0) out << " — ready to submit ✓";
  out << "\n\n";
}

Result<> themeCheckRun(Context& ctx, const ThemeCheckOptions& opts) {
  // The format is checked before the scan, so a bad flag fails without walking the theme.
  const auto format = reportFormat(opts);
  if (!format) return std::unexpected(format.error());
  const std::filesystem::path dir = themeDirectory(ctx.cwd, opts.path);
  auto report = checker::Check(dir, outsideLinkWarner(ctx.err));
  if (!report) return wrap("check failed", report.error());

  switch (*format) {
    case ReportFormat::text: printReport(ctx.out, dir, *report); break;
    case ReportFormat::json: ctx.out << checker::reportJSON(*report) << "\n"; break;
    case ReportFormat::sarif: ctx.out << checker::reportSARIF(*report, QUORVA_VERSION) << "\n"; break;
  }
  // Flushed so that the whole report is written before a failing status is returned.
  ctx.out.flush();

  // The report is the whole explanation of a failing status.
  if (report->Errors > 0) return silentExit(1);
  if (opts.failOnWarning && report->Warnings > 0) return silentExit(1);
  return {};
}

ThemeCheckOptions readThemeCheckOptions(const cli::Invocation& inv) {
  // --format defaults to "text", so its value is kept only when the user set it. Otherwise --json
  // alone would meet that default and be refused as a conflict.
  return {.path = inv.flagText("path"),
          .json = inv.flagBool("json"),
          .format = inv.flagChanged("format") ? inv.flagText("format") : "",
          .failOnWarning = inv.flagBool("fail-on-warning")};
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
      {"format", 0, cli::FlagType::text, "text", "Report format: text, json or sarif (SARIF 2.1.0, for CI annotations)"},
      {"fail-on-warning", 0, cli::FlagType::boolean, "false", "Exit with error if warnings exist"},
  };
  // The run takes no Session, because checking reads only local files.
  setBody(*c, ctx, readThemeCheckOptions, themeCheckRun);
  return c;
}

}  // namespace quorva::cmd
