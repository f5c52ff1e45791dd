#pragma once
// The theme checker: what would keep a theme out of the marketplace. It only
// reads the theme directory; it ignores `.quorvaignore` on purpose, since the
// marketplace sees every file.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.h"

namespace quorva::checker {

inline constexpr std::string_view kSeverityError = "error";
inline constexpr std::string_view kSeverityWarning = "warning";
inline constexpr std::string_view kSeverityInfo = "info";

inline constexpr std::uint64_t kMaxImageBytes = 2 * 1024 * 1024;
inline constexpr std::int64_t kMaxThemeBytes = 10 * 1024 * 1024;

// One finding. File is relative to the theme directory with "/" separators,
// empty for the theme as a whole; Line is 0 when unknown (always, today).
struct Result {
  std::string Severity;
  std::string Message;
  std::string File;
  int Line = 0;
};

struct Report {
  std::vector<Result> Results;  // in the order found
  int Errors = 0;
  int Warnings = 0;
  int Info = 0;
  std::int64_t Size = 0;  // bytes of the theme files counted

  // Records a finding and counts it under its severity.
  void add(std::string_view severity, std::string message, std::string file = {});
};

// Examines a theme directory. Findings are data, never errors; a directory
// that does not exist or cannot be read is examined as an empty one. A link
// whose target lies outside the theme is not examined; it is named to
// `onOutsideLink`.
quorva::Result<Report> Check(const std::filesystem::path& themeDir,
                             const std::function<void(const std::string&)>& onOutsideLink = {});

// "%d B" below 1024, otherwise "%.1f %cB" on base 1024 with a unit from "KMGTPE".
std::string formatSize(std::int64_t bytes);

// The report as one JSON document indented by two spaces, without a final
// line break: "results" (null when there is no finding), "errors", "warnings",
// "info", "total_size_bytes"; in each result "severity", "message", then
// "file" and "line" when set.
std::string reportJSON(const Report& report);

}  // namespace quorva::checker
