// The ignore rules: the text of an ignore file, then a NUL, then a path.

#include <algorithm>

#include "fuzz_target.h"
#include "ignore/glob.h"
#include "ignore/ignore.h"
#include "fuzz_limits.h"
#include "support/utf8.h"

namespace {

using quorva::ignore::globMatch;
using quorva::ignore::globValid;

// `name` with every character made literal by a backslash.
std::string escapedEveryChar(std::string_view name) {
  std::string out;
  while (!name.empty()) {
    const auto rune = quorva::support::decodeRune(name);
    out += '\\';
    out += name.substr(0, rune.width);
    name.remove_prefix(rune.width);
  }
  return out;
}

std::size_t characterCount(std::string_view name) {
  std::size_t n = 0;
  for (; !name.empty(); ++n) name.remove_prefix(quorva::support::decodeRune(name).width);
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = quorva::fuzz::asText(data, size);
  const auto nul = input.find('\0');
  const std::string_view text = input.substr(0, nul);
  const std::string_view path = nul == std::string_view::npos ? input : input.substr(nul + 1);

  const auto lines = quorva::ignore::parseIgnoreLines(text);
  quorva::ignore::Matcher matcher;
  for (const auto& line : lines) {
    FUZZ_CHECK(!line.empty() && line.front() != '#', line);
    matcher.AddPattern(line);
  }
  const bool ignored = matcher.ShouldIgnore(path);

  // The same rules line by line; bounded so one input stays cheap.
  bool anyMatch = false;
  for (std::size_t i = 0; i < std::min<std::size_t>(lines.size(), 64); ++i) {
    const std::string& pattern = lines[i];
    const bool matched = globMatch(pattern, path);
    FUZZ_CHECK(globValid(pattern) || !matched, pattern);
    anyMatch = anyMatch || matched;
  }
  FUZZ_CHECK(!anyMatch || ignored, std::string(path));

  // Patterns that must match every single path element.
  if (path.find('/') == std::string_view::npos) {
    FUZZ_CHECK(globMatch("*", path), std::string(path));
    FUZZ_CHECK(globMatch(std::string(characterCount(path), '?'), path), std::string(path));
    if (quorva::support::isValidUTF8(path)) {
      FUZZ_CHECK(globMatch(escapedEveryChar(path), path), std::string(path));
    }
  }
  return 0;
}

std::vector<std::string> fuzzLimitInputs() {
  using namespace quorva::fuzz;
  const std::string bad = overlongAndSurrogateForms();
  const std::string deep = longPath();
  return {
      // Stars that a backtracking matcher would try in every combination.
      repeated("*a", 2 * kDeepNesting) + "b" + '\0' + repeated("a", kLongPathBytes),
      nested("[", "]", kDeepNesting) + '\0' + "a",
      repeated("\\", kDeepNesting) + '\0' + "\\",
      // A 10 MB line ends the reading; the pattern after it is dropped.
      repeated("x", kLongLineBytes) + "\n*.log\n" + '\0' + "debug.log",
      "*.log\n" + repeated("?", kLongLineBytes) + '\0' + repeated("b", kLongLineBytes),
      bad + "\n[" + bad + "]\n*\n" + '\0' + bad,
      "*\n" + std::string(1, '\0') + bad,
      deep.substr(0, deep.size() - 4) + "/*\n" + '\0' + deep,
      "abcdefg\n" + std::string(1, '\0') + deep,
  };
}
