#include "ignore/ignore.h"

#include "ignore/glob.h"
#include "support/file_read.h"
#include "support/text.h"

namespace quorva::ignore {
namespace {

void addLine(std::string_view line, std::vector<std::string>& out) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  line = support::trimSpace(line);
  if (line.empty() || line.front() == '#') return;
  out.emplace_back(line);
}

// The lines before a failure (an overlong line, a read error) still count.
support::LineVisitor addingTo(std::vector<std::string>& out) {
  return [&out](std::string_view line) -> Result<> {
    addLine(line, out);
    if (out.size() >= kMaxFilePatterns) return fail("too many patterns");
    return {};
  };
}

bool isGlobPattern(std::string_view pattern) {
  return pattern.find_first_of("/*?[") != std::string_view::npos;
}

// `pattern` (never one ending in "/") against one entry: as a whole element
// of `path`, or by glob against the whole path or its last element.
bool matches(std::string_view pattern, std::string_view path) {
  if (!isGlobPattern(pattern)) {
    std::string_view rest = path;
    for (;;) {
      const std::size_t slash = rest.find('/');
      if (rest.substr(0, slash) == pattern) return true;
      if (slash == std::string_view::npos) break;
      rest.remove_prefix(slash + 1);
    }
  }
  const std::size_t lastSlash = path.rfind('/');
  return globMatch(pattern, path) || (lastSlash != std::string_view::npos && globMatch(pattern, path.substr(lastSlash + 1)));
}

// A directory pattern (its slash removed) against each directory on the way
// to `path`, and `path` itself when it is a directory.
bool matchesDirectory(std::string_view name, std::string_view path, EntryKind kind) {
  if (name.empty()) return false;
  for (std::size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1)) {
    if (matches(name, path.substr(0, slash))) return true;
  }
  return kind == EntryKind::directory && matches(name, path);
}

}  // namespace

std::vector<std::string> parseIgnoreLines(std::string_view content) {
  std::vector<std::string> out;
  (void)support::forEachLine(content, kMaxLineBytes, addingTo(out));
  return out;
}

Matcher::Matcher() : patterns_(std::begin(kBuiltinPatterns), std::end(kBuiltinPatterns)) {}

void Matcher::AddPattern(std::string pattern) { patterns_.push_back(std::move(pattern)); }

bool Matcher::ShouldIgnore(std::string_view relPath, EntryKind kind) const {
  for (const std::string& pattern : patterns_) {
    if (pattern.size() > kMaxPatternBytes) continue;
    if (pattern.ends_with('/')) {
      if (matchesDirectory(std::string_view(pattern).substr(0, pattern.size() - 1), relPath, kind)) return true;
    } else if (matches(pattern, relPath)) {
      return true;
    }
  }
  return false;
}

Matcher Load(const std::filesystem::path& themeDir) {
  Matcher matcher;
  // A missing or unreadable file adds nothing; a FIFO or device in its place
  // is never read, so it can neither hang the command nor fill its memory.
  std::vector<std::string> patterns;
  (void)support::forEachLineOfRegularFile(themeDir / kIgnoreFileName, kMaxLineBytes, kMaxIgnoreFileBytes,
                                          addingTo(patterns));
  for (auto& p : patterns) matcher.AddPattern(std::move(p));
  return matcher;
}

}  // namespace quorva::ignore
