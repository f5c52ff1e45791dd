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
    return {};
  };
}

bool isGlobPattern(std::string_view pattern) {
  return pattern.find_first_of("/*?[") != std::string_view::npos;
}

}  // namespace

std::vector<std::string> parseIgnoreLines(std::string_view content) {
  std::vector<std::string> out;
  (void)support::forEachLine(content, kMaxLineBytes, addingTo(out));
  return out;
}

Matcher::Matcher() : patterns_(std::begin(kBuiltinPatterns), std::end(kBuiltinPatterns)) {}

void Matcher::AddPattern(std::string pattern) { patterns_.push_back(std::move(pattern)); }

bool Matcher::ShouldIgnore(std::string_view relPath) const {
  const std::size_t lastSlash = relPath.rfind('/');
  const std::string_view base = lastSlash == std::string_view::npos ? relPath : relPath.substr(lastSlash + 1);
  for (const std::string& pattern : patterns_) {
    if (!isGlobPattern(pattern)) {
      std::string_view rest = relPath;
      for (;;) {
        const std::size_t slash = rest.find('/');
        if (rest.substr(0, slash) == pattern) return true;
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
      }
    }
    if (globMatch(pattern, relPath) || globMatch(pattern, base)) return true;
  }
  return false;
}

Matcher Load(const std::filesystem::path& themeDir) {
  Matcher matcher;
  // A missing or unreadable file adds nothing; a FIFO in its place cannot hang the command.
  std::vector<std::string> patterns;
  (void)support::forEachLine(themeDir / kIgnoreFileName, kMaxLineBytes, addingTo(patterns));
  for (auto& p : patterns) matcher.AddPattern(std::move(p));
  return matcher;
}

}  // namespace quorva::ignore
