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
// Longest pattern that takes part in matching: no path is longer, and a
// longer pattern would only make every match slower. A longer one is kept
// (patterns() lists it) but matches nothing.
inline constexpr std::size_t kMaxPatternBytes = 4096;
// How much of the ignore file is read, and how many of its patterns are kept;
// the lines after either limit are left out.
inline constexpr std::size_t kMaxIgnoreFileBytes = std::size_t{1} << 20;
inline constexpr std::size_t kMaxFilePatterns = 10000;

// Whether an entry is a directory: a pattern ending in "/" applies to directories only.
enum class EntryKind { file, directory };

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
  // A pattern ending in "/" matches directories only, by the same rules
  // without its slash: the directories above `relPath`, and `relPath` itself
  // when `kind` says it is one, so everything inside such a directory is
  // ignored too.
  bool ShouldIgnore(std::string_view relPath, EntryKind kind = EntryKind::file) const;

  // Appends one pattern, kept exactly as given.
  void AddPattern(std::string pattern);

  const std::vector<std::string>& patterns() const { return patterns_; }

 private:
  std::vector<std::string> patterns_;
};

// The built-in patterns followed by those of `<themeDir>/.quorvaignore`.
// Never fails: an ignore file that is missing, unreadable or not a regular
// file adds nothing (a FIFO or device there is never read), and a read error,
// an over-long line or one of the limits above keeps only the patterns before it.
Matcher Load(const std::filesystem::path& themeDir);

// The patterns one ignore file contributes: lines split at LF (a CR before it
// dropped), trimmed of Unicode white space, blank lines and lines starting
// with "#" skipped. Reading stops at the first line over kMaxLineBytes, or
// once kMaxFilePatterns patterns are kept.
std::vector<std::string> parseIgnoreLines(std::string_view content);

}  // namespace quorva::ignore
