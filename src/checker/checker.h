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

// A kind of finding. Ids are what CI configurations and annotations refer
// to: once published, an id never changes meaning or spelling.
struct Rule {
  std::string_view id;
  std::string_view severity;
  std::string_view description;
};

inline constexpr Rule kRequiredFileRule{"required-file", kSeverityError, "A file every theme needs is missing"};
inline constexpr Rule kRecommendedFileRule{"recommended-file", kSeverityWarning,
                                           "A file the marketplace expects is missing"};
inline constexpr Rule kImageSizeRule{"image-size", kSeverityError, "An image is larger than 2 MB"};
inline constexpr Rule kThemeSizeRule{"theme-size", kSeverityError, "The theme's files add up to more than 10 MB"};
inline constexpr Rule kExternalCDNRule{"external-cdn", kSeverityError,
                                       "A link to an external CDN; assets must be part of the theme"};
inline constexpr Rule kHardcodedSecretRule{"hardcoded-secret", kSeverityError,
                                           "Text that reads like an API key, secret key or password"};
inline constexpr Rule kLiquidTagBalanceRule{"liquid-tag-balance", kSeverityWarning,
                                            "Liquid tag openings and closings do not pair up"};
inline constexpr Rule kJSONSyntaxRule{"json-syntax", kSeverityError, "A JSON file is not valid JSON"};
inline constexpr Rule kManifestMissingRule{"manifest-missing", kSeverityWarning, "theme.json is missing"};
inline constexpr Rule kManifestInvalidRule{"manifest-invalid", kSeverityError, "theme.json is not a JSON object"};
inline constexpr Rule kManifestNameRule{"manifest-name", kSeverityWarning, "theme.json has no \"name\""};
inline constexpr Rule kManifestVersionRule{"manifest-version", kSeverityWarning, "theme.json has no \"version\""};

// Every rule, in the order the checker applies them.
inline constexpr Rule kRules[] = {
    kRequiredFileRule, kRecommendedFileRule, kImageSizeRule,       kExternalCDNRule,
    kHardcodedSecretRule, kLiquidTagBalanceRule, kJSONSyntaxRule,  kThemeSizeRule,
    kManifestMissingRule, kManifestInvalidRule, kManifestNameRule, kManifestVersionRule,
};

// 1-based; 0 when unknown. Columns count Unicode characters (each byte of
// invalid UTF-8 counts as one).
struct TextPosition {
  int Line = 0;
  int Column = 0;
};

// One finding. File is relative to the theme directory with "/" separators,
// empty for the theme as a whole. Line is the JSON report's member and stays
// 0: that report and the text form never carry a position. Where the
// finding is in its file, when known, is Position.
struct Result {
  std::string Severity;
  std::string Message;
  std::string File;
  int Line = 0;
  std::string RuleId;  // empty only for findings added without a rule
  TextPosition Position;
};

struct Report {
  std::vector<Result> Results;  // in the order found
  int Errors = 0;
  int Warnings = 0;
  int Info = 0;
  std::int64_t Size = 0;  // bytes of the theme files counted

  // Records a finding and counts it under its severity.
  void add(std::string_view severity, std::string message, std::string file = {});
  void add(const Rule& rule, std::string message, std::string file = {}, TextPosition position = {});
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
