/*
 * Computes a case-insensitive Levenshtein distance and uses it to propose subcommand names for a
 * word that matched none.
 */
#include "cli/suggest.h"

#include <algorithm>
#include <numeric>

#include "support/text.h"

namespace quorva::cli {

std::size_t editDistance(std::string_view a, std::string_view b) {
  std::string x = support::asciiLower(a), y = support::asciiLower(b);
  // Single-row dynamic programming: row[j] holds the distance between the first i characters of x
  // and the first j of y, and diagonal keeps the previous row's row[j-1]. "dpeloy" against
  // "deploy" gives 2.
  std::vector<std::size_t> row(y.size() + 1);
  std::iota(row.begin(), row.end(), std::size_t{0});
  for (std::size_t i = 1; i <= x.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= y.size(); ++j) {
      std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (x[i - 1] == y[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[y.size()];
}

std::vector<std::string> suggestionsFor(const Command& parent, std::string_view typed) {
  std::vector<std::string> names;
  std::string typedLower = support::asciiLower(typed);
  for (const auto& child : parent.children()) {
    if (child->hidden) continue;
    std::string name = child->name();
    // The prefix test catches short forms that are far in edits, e.g. "dep" for "deploy" is 3
    // edits away.
    if (editDistance(typed, name) <= kMaxSuggestionDistance || support::asciiLower(name).starts_with(typedLower)) {
      names.push_back(name);
    }
  }
  std::ranges::sort(names);
  return names;
}

}  // namespace quorva::cli
