#pragma once
// How many columns text takes on a terminal, for output aligned by eye
// (the `theme dev` box). Tables count characters instead (table.h).

#include <cstddef>
#include <string_view>

namespace quorva::support {

// Columns `rune` takes: 2 for an East Asian Wide or Fullwidth character (CJK,
// Hangul syllables, fullwidth forms, emoji shown as pictures), 0 for a
// combining mark or an invisible format character, 1 for any other.
int runeColumns(char32_t rune);

// Columns of all of `text`; an invalid byte takes one, as the replacement
// character a terminal shows for it.
std::size_t terminalColumns(std::string_view text);

}  // namespace quorva::support
