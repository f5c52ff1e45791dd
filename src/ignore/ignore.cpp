#include "ignore/ignore.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "ignore/glob.h"
#include "support/text.h"

namespace quorva::ignore {
namespace {

void addLine(std::string_view line, std::vector<std::string>& out) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  line = support::trimSpace(line);
  if (line.empty() || line.front() == '#') return;
  out.emplace_back(line);
}

// Adds the complete lines of `buffer` to `out` and drops them from it.
// Returns false once a line is over the limit: nothing after it counts.
bool takeLines(std::string& buffer, std::vector<std::string>& out) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t lf = buffer.find('\n', start);
    if (lf == std::string::npos) break;
    if (lf - start > kMaxLineBytes) return false;
    addLine(std::string_view(buffer).substr(start, lf - start), out);
    start = lf + 1;
  }
  buffer.erase(0, start);
  return buffer.size() <= kMaxLineBytes;
}

bool isGlobPattern(std::string_view pattern) {
  return pattern.find_first_of("/*?[") != std::string_view::npos;
}

}  // namespace

std::vector<std::string> parseIgnoreLines(std::string_view content) {
  std::vector<std::string> out;
  std::string buffer(content);
  if (!takeLines(buffer, out)) return out;
  if (!buffer.empty()) addLine(buffer, out);  // the last line needs no line end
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
  // Non-blocking so a FIFO in place of the file cannot hang the command.
  const int fd = ::open((themeDir / kIgnoreFileName).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return matcher;

  std::vector<std::string> patterns;
  std::string buffer;
  char chunk[16384];
  bool complete = false;  // reached the end without an over-long line
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // End of file, or a read error: what was read so far still counts.
      complete = true;
      break;
    }
    buffer.append(chunk, static_cast<std::size_t>(n));
    if (!takeLines(buffer, patterns)) break;
  }
  ::close(fd);
  if (complete && !buffer.empty()) addLine(buffer, patterns);

  for (auto& p : patterns) matcher.AddPattern(std::move(p));
  return matcher;
}

}  // namespace quorva::ignore
