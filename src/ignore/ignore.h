#pragma once
// Which files and directories of a theme are left out when the tool collects
// local theme files: a fixed built-in list followed by the lines of the
// theme's own `.quorvaignore`.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quorva::ignore {

// Always present, always first, in this order.
inline constexpr std::string_view kBuiltinPatterns[] = {".git", "node_modules", ".quorva", ".DS_Store", "Thumbs.db"};
inline constexpr std::string_view kIgnoreFileName = ".quorvaignore";
// Longest line of the ignore file, in bytes before its line feed; a longer one ends the reading.
inline constexpr std::size_t kMaxLineBytes = 65535;

// Built once per command run and only read afterwards, so one Matcher may be
// shared by several threads.
class Matcher {
 public:
  // Holds the built-in patterns only.
  Matcher();

  // True when any pattern matches `relPath` (relative to the theme root,
  // "/"-separated, "." for the root itself). A pattern without "/", "*", "?"
  // and "[" matches a path that has it as a whole element; any pattern
  // matches by glob against the whole path or against its last element.
  bool ShouldIgnore(std::string_view relPath) const;

  // Appends one pattern, kept exactly as given.
  void AddPattern(std::string pattern);

  const std::vector<std::string>& patterns() const { return patterns_; }

 private:
  std::vector<std::string> patterns_;
};

// The built-in patterns followed by those of `<themeDir>/.quorvaignore`.
// Never fails: an ignore file that is missing or unreadable adds nothing, and
// a read error or an over-long line keeps only the patterns before it.
Matcher Load(const std::filesystem::path& themeDir);

// The patterns one ignore file contributes: lines split at LF (a CR before it
// dropped), trimmed of Unicode white space, blank lines and lines starting
// with "#" skipped. Reading stops at the first line over kMaxLineBytes.
std::vector<std::string> parseIgnoreLines(std::string_view content);

}  // namespace quorva::ignore
