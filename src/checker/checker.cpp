#include "checker/checker.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <nlohmann/json.hpp>

#include "checker/json_syntax.h"
#include "checker/rules.h"
#include "support/bytes.h"
#include "support/file_read.h"
#include "support/json_output.h"
#include "support/text.h"
#include "support/unique_fd.h"
#include "ignore/theme_files.h"

namespace quorva::checker {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kRequiredFiles[] = {
    "layout/theme.liquid",
    "templates/index.liquid",
    "config/settings_schema.json",
};
constexpr std::string_view kRecommendedFiles[] = {
    "templates/product.liquid", "templates/collection.liquid", "templates/cart.liquid",
    "templates/404.liquid",     "templates/search.liquid",     "sections/header.liquid",
    "sections/footer.liquid",   "locales/en.json",
};
constexpr std::string_view kSkippedDirs[] = {".git", "node_modules", ".quorva"};
constexpr std::string_view kImageExtensions[] = {".png", ".jpg", ".jpeg", ".gif", ".webp"};
constexpr std::string_view kTextExtensions[] = {".liquid", ".css", ".js", ".json"};

constexpr std::string_view kManifestName = "theme.json";

template <std::size_t N>
bool contains(const std::string_view (&list)[N], std::string_view value) {
  return std::find(std::begin(list), std::end(list), value) != std::end(list);
}

// The name's extension from its last "." on, lower-cased; the theme
// extensions are ASCII, so ASCII lower-casing decides membership exactly.
std::string lowerExtension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  return support::asciiLower(name.substr(dot));
}

std::string_view baseName(std::string_view relPath) {
  const std::size_t slash = relPath.rfind('/');
  return slash == std::string_view::npos ? relPath : relPath.substr(slash + 1);
}

// Only absence counts: a path that exists in any form, or cannot be examined
// for another reason (no permission), is taken as present. A parent that is
// a file rather than a directory is absence too.
// Line and column of a byte offset; a column counts every byte but UTF-8
// continuation bytes, so it is in characters for valid UTF-8.
TextPosition positionAt(std::string_view content, std::size_t offset) {
  offset = std::min(offset, content.size());
  const std::string_view before = content.substr(0, offset);
  const std::size_t lineStart = before.rfind('\n') + 1;  // npos + 1 == 0
  TextPosition pos;
  pos.Line = static_cast<int>(std::count(before.begin(), before.end(), '\n')) + 1;
  pos.Column = 1 + static_cast<int>(std::count_if(before.begin() + static_cast<std::ptrdiff_t>(lineStart), before.end(),
                                                  [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
  return pos;
}

bool isAbsent(const fs::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) return false;
  return errno == ENOENT || errno == ENOTDIR;
}

// Reads a whole regular file into `buffer`, whose storage is reused from file
// to file so a check holds at most one file, the largest, in memory.
// Anything but a regular file (a FIFO, a device, a directory) is not read,
// nor is a file above the theme's whole size limit: that limit already fails
// the check, and its content (a sparse file of gigabytes, say) would not fit.
bool readInto(const fs::path& path, std::string& buffer) {
  const support::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return false;
  struct stat st;
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (st.st_size > kMaxThemeBytes) return false;
  return support::readAll(fd.get(), path, buffer, static_cast<std::size_t>(st.st_size)).has_value();
}

class ThemeWalk {
 public:
  ThemeWalk(const fs::path& root, Report& report) : root_(root), report_(report) {}

  void run(const std::function<void(const std::string&)>& onOutsideLink) {
    auto visit = [this](const ignore::LocalThemeFile& f) { return this->visit(f); };
    ignore::ThemeFileWalk rules;
    rules.skip = [](std::string_view relPath, bool isDir) {
      return isDir && relPath != "." && contains(kSkippedDirs, baseName(relPath));
    };
    rules.onOutsideLink = onOutsideLink;
    // Unreadable entries are passed over without a finding; so is an
    // unreadable or missing theme directory, which is then simply empty.
    rules.onError = [](const fs::path&, const Error&) { return support::WalkAction::next; };
    (void)ignore::walkThemeFiles(root_, rules, visit);
  }

  std::int64_t total() const { return total_; }

 private:
  support::WalkAction visit(const ignore::LocalThemeFile& f) {
    const std::string ext = lowerExtension(baseName(f.relPath));
    std::uint64_t size = f.size;
    if (f.isLink) {
      // A link to a file stands for the file: the marketplace receives its
      // content, so that is what is measured and examined.
      struct stat st;
      if (::stat(f.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return support::WalkAction::next;
      size = static_cast<std::uint64_t>(st.st_size);
    }
    total_ += static_cast<std::int64_t>(size);

    if (contains(kImageExtensions, ext)) {
      if (size > kMaxImageBytes) {
        report_.add(kImageSizeRule,
                    fmt::format("Image exceeds 2MB limit ({})", formatSize(static_cast<std::int64_t>(size))), f.relPath);
      }
      return support::WalkAction::next;
    }
    if (!contains(kTextExtensions, ext)) return support::WalkAction::next;
    if (!readInto(f.path, buffer_)) return support::WalkAction::next;
    examine(buffer_, ext, f.relPath);
    return support::WalkAction::next;
  }

  void examine(std::string_view content, std::string_view ext, const std::string& relPath) {
    if (const auto at = rules_.cdnLinkAt(content)) {
      report_.add(kExternalCDNRule, "External CDN link found — all assets must be self-contained", relPath,
                  positionAt(content, *at));
    }
    if (const auto at = rules_.secretAt(content)) {
      report_.add(kHardcodedSecretRule, "Possible hardcoded API key or secret detected", relPath,
                  positionAt(content, *at));
    }
    if (ext == ".liquid") {
      const TagCounts tags = rules_.countTags(content);
      if (tags.opens != tags.closes) {
        report_.add(kLiquidTagBalanceRule,
                    fmt::format("Possible unclosed Liquid tag (found {} opens, {} closes)", tags.opens, tags.closes),
                    relPath, positionAt(content, tags.unbalancedAt));
      }
    }
    if (ext == ".json") {
      const JSONSyntax syntax = scanJSON(content);
      if (syntax.error) {
        report_.add(kJSONSyntaxRule, "Invalid JSON: " + *syntax.error, relPath, positionAt(content, syntax.errorAt));
      }
    }
  }

  const fs::path& root_;
  Report& report_;
  ContentRules rules_;
  std::string buffer_;
  std::int64_t total_ = 0;
};

void checkManifest(const fs::path& themeDir, Report& report) {
  const std::string file(kManifestName);
  const fs::path path = themeDir / kManifestName;
  if (isAbsent(path)) {
    report.add(kManifestMissingRule, "theme.json manifest missing — recommended for marketplace submission", file);
    return;
  }
  std::string content;
  if (!readInto(path, content)) return;
  const JSONSyntax syntax = scanJSON(content, CollectKeys::yes);
  // null reads as an object without keys.
  if (syntax.error || (syntax.kind != JSONKind::object && syntax.kind != JSONKind::null)) {
    report.add(kManifestInvalidRule, "theme.json is not valid JSON", file);
    return;
  }
  const auto& keys = syntax.topLevelKeys;
  auto has = [&](std::string_view key) { return std::find(keys.begin(), keys.end(), key) != keys.end(); };
  if (!has("name")) report.add(kManifestNameRule, "theme.json missing \"name\" field", file);
  if (!has("version")) report.add(kManifestVersionRule, "theme.json missing \"version\" field", file);
}

}  // namespace

void Report::add(const Rule& rule, std::string message, std::string file, TextPosition position) {
  add(rule.severity, std::move(message), std::move(file));
  Results.back().RuleId = rule.id;
  Results.back().Position = position;
}

void Report::add(std::string_view severity, std::string message, std::string file) {
  Results.push_back(Result{std::string(severity), std::move(message), std::move(file), 0, {}, {}});
  if (severity == kSeverityError) {
    ++Errors;
  } else if (severity == kSeverityWarning) {
    ++Warnings;
  } else if (severity == kSeverityInfo) {
    ++Info;
  }
}

quorva::Result<Report> Check(const fs::path& themeDir, const std::function<void(const std::string&)>& onOutsideLink) {
  Report report;
  for (std::string_view path : kRequiredFiles) {
    if (isAbsent(themeDir / path)) report.add(kRequiredFileRule, fmt::format("Required file missing: {}", path), std::string(path));
  }
  for (std::string_view path : kRecommendedFiles) {
    if (isAbsent(themeDir / path)) {
      report.add(kRecommendedFileRule, fmt::format("Recommended file missing: {}", path), std::string(path));
    }
  }

  ThemeWalk walk(themeDir, report);
  walk.run(onOutsideLink);
  report.Size = walk.total();
  if (report.Size > kMaxThemeBytes) {
    report.add(kThemeSizeRule, fmt::format("Theme total size {} exceeds 10MB limit", formatSize(report.Size)));
  }

  checkManifest(themeDir, report);
  return report;
}

std::string formatSize(std::int64_t bytes) {
  if (bytes < 1024) return fmt::format("{} B", bytes);
  return support::formatByteSize(static_cast<std::uint64_t>(bytes));
}

std::string reportJSON(const Report& report) {
  nlohmann::ordered_json doc;
  if (report.Results.empty()) {
    doc["results"] = nullptr;
  } else {
    auto& results = doc["results"] = nlohmann::ordered_json::array();
    for (const Result& r : report.Results) {
      nlohmann::ordered_json item;
      item["severity"] = r.Severity;
      item["message"] = r.Message;
      if (!r.File.empty()) item["file"] = r.File;
      if (r.Line != 0) item["line"] = r.Line;
      results.push_back(std::move(item));
    }
  }
  doc["errors"] = report.Errors;
  doc["warnings"] = report.Warnings;
  doc["info"] = report.Info;
  doc["total_size_bytes"] = report.Size;
  return support::toIndentedJSON(doc);
}

}  // namespace quorva::checker
