#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"

namespace quorva::cli {

// How far a mistyped command or flag may be from a name it is taken for.
inline constexpr std::size_t kMaxSuggestionDistance = 2;

// Levenshtein distance between the two texts, ASCII letters compared without case.
std::size_t editDistance(std::string_view a, std::string_view b);

// Names of the visible subcommands of `parent` the user may have meant by
// `typed`: within an edit distance of 2, or beginning with it (ignoring case).
std::vector<std::string> suggestionsFor(const Command& parent, std::string_view typed);

}  // namespace quorva::cli
