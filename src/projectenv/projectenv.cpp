/*
 * Reads the project file line by line into a ProjectConfig. ParseText and Parse feed each line to
 * one LineParser, which tracks the current [environments.NAME] section and fills its Store, Theme
 * and AllowLive from key = value lines. Find walks from a directory toward the root and parses the
 * first such file it meets.
 */
#include "projectenv/projectenv.h"

#include "support/file_read.h"
#include "support/text.h"

namespace quorva::projectenv {

namespace {

namespace fs = std::filesystem;

// Strips every leading and trailing quote of either kind, paired or not: "'dev'" becomes dev.
std::string_view trimQuotes(std::string_view s) {
  auto isQuote = [](char c) { return c == '"' || c == '\''; };
  while (!s.empty() && isQuote(s.front())) s.remove_prefix(1);
  while (!s.empty() && isQuote(s.back())) s.remove_suffix(1);
  return s;
}

// Applies the file's syntax one line at a time.
class LineParser {
 public:
  explicit LineParser(ProjectConfig& config) : config_(config) {}

  // `line` is without its line break.
  Result<> feed(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Measured after the carriage return is removed, so a CRLF line of exactly kMaxLineLength
    // bytes passes.
    if (line.size() > kMaxLineLength) return fail("line too long");
    apply(support::trimSpace(line));
    return {};
  }

 private:
  void apply(std::string_view line) {
    if (line.empty() || line.front() == '#') return;
    // Any header other than environments.* stops assignments until the next environments header.
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      std::string_view inner = line.substr(1, line.size() - 2);
      constexpr std::string_view prefix = "environments.";
      if (inner.starts_with(prefix)) {
        auto name = std::string(inner.substr(prefix.size()));
        current_ = &config_.Environments[name];  // a repeated header selects the same entry
        // "[environments.]" still adds an entry under the empty name, but its keys are ignored.
        currentNamed_ = !name.empty();
      } else {
        current_ = nullptr;
      }
      return;
    }
    auto eq = line.find('=');
    // Lines outside a named environment section, or without '=', are dropped silently.
    if (current_ == nullptr || !currentNamed_ || eq == std::string_view::npos) return;
    std::string_view key = support::trimSpace(line.substr(0, eq));
    std::string value(trimQuotes(support::trimSpace(line.substr(eq + 1))));
    if (key == "store") {
      current_->Store = std::move(value);
    } else if (key == "theme") {
      current_->Theme = std::move(value);
    } else if (key == "allow-live" || key == "allow_live") {
      // After trimming, "True" or "yes" leave it false, and a later line in the same section can
      // turn it off again.
      current_->AllowLive = value == "true";
    }
  }

  ProjectConfig& config_;
  Environment* current_ = nullptr;  // std::map keeps element addresses stable
  bool currentNamed_ = false;
};

// One byte of slack for a carriage return that may still precede the line break.
constexpr std::size_t kMaxRawLine = kMaxLineLength + 1;

// The lambda holds the parser by reference, so the parser must outlive the line loop, as both
// callers ensure.
support::LineVisitor feeding(LineParser& parser) {
  return [&parser](std::string_view line) { return parser.feed(line); };
}

}  // namespace

std::optional<Environment> ProjectConfig::GetEnvironment(std::string_view name) const {
  auto it = Environments.find(std::string(name));
  if (it == Environments.end()) return std::nullopt;
  return it->second;
}

Result<ProjectConfig> ParseText(std::string_view text) {
  ProjectConfig config;
  LineParser parser(config);
  if (auto r = support::forEachLine(text, kMaxRawLine, feeding(parser)); !r) return std::unexpected(r.error());
  return config;
}

Result<ProjectConfig> Parse(const fs::path& path) {
  ProjectConfig config;
  config.FilePath = path;
  LineParser parser(config);
  if (auto r = support::forEachLineOfRegularFile(path, kMaxRawLine, kMaxFileBytes, feeding(parser)); !r) {
    return std::unexpected(r.error());
  }
  return config;
}

std::optional<ProjectConfig> Find(const fs::path& dir, const fs::path& cwd) {
  // A relative cwd leaves the path relative, and then no search is made.
  fs::path current = dir.is_absolute() ? dir : cwd / dir;
  if (!current.is_absolute()) return std::nullopt;
  current = current.lexically_normal();
  // Drops the empty last element that lexically_normal leaves on a path ending in '/': "/a/b/"
  // becomes "/a/b", so the loop starts at that directory.
  if (current.has_relative_path() && current.filename().empty()) current = current.parent_path();

  for (;;) {
    fs::path candidate = current / kFileName;
    std::error_code ec;
    // Any entry of that name ends the search, even one Parse then rejects; an error from exists
    // counts as absent.
    if (fs::exists(candidate, ec)) {
      auto parsed = Parse(candidate);
      if (!parsed) return std::nullopt;
      return std::move(*parsed);
    }
    fs::path parent = current.parent_path();
    // At the root, parent_path returns the path itself, which ends the walk.
    if (parent == current) return std::nullopt;
    current = std::move(parent);
  }
}

}  // namespace quorva::projectenv
