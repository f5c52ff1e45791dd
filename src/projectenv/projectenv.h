#pragma once
// quorva.toml: per-project environments that name a dev store. The file looks
// like TOML but is read line by line by our own small parser; anything it does
// not understand is skipped without a message.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "support/error.h"

namespace quorva::projectenv {

inline constexpr std::string_view kFileName = "quorva.toml";
// Longest line (without its line break) the parser accepts; a longer one fails the whole file.
inline constexpr std::size_t kMaxLineLength = 64 * 1024;
// Largest file read; a parent directory shared with others can plant one, so
// it must not be able to fill memory or, as a FIFO, hang every command.
inline constexpr std::size_t kMaxFileBytes = std::size_t{1} << 20;

struct Environment {
  std::string Store;
  std::string Theme;
  bool AllowLive = false;  // only the exact text "true" sets it
};

struct ProjectConfig {
  std::map<std::string, Environment> Environments;
  std::filesystem::path FilePath;

  // The environment of exactly that name.
  std::optional<Environment> GetEnvironment(std::string_view name) const;
};

// Parses file text; fails only on a line longer than kMaxLineLength.
Result<ProjectConfig> ParseText(std::string_view text);

// Parses one file; a failure to open or read it (including an overlong line,
// a file over kMaxFileBytes or one that is not a regular file) is returned.
Result<ProjectConfig> Parse(const std::filesystem::path& path);

// The nearest quorva.toml at or above `dir` (made absolute against `cwd`), parsed.
// Nothing when there is none, or when the nearest one cannot be parsed: the
// search does not go on above a file that was found.
std::optional<ProjectConfig> Find(const std::filesystem::path& dir, const std::filesystem::path& cwd);

}  // namespace quorva::projectenv
