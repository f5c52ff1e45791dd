/*
 * Counts the terminal columns of UTF-8 text by looking each decoded character up in a table of
 * ranges whose width is not one column.
 */
#include "support/display_width.h"

#include <algorithm>
#include <iterator>

#include "support/utf8.h"

namespace quorva::support {

namespace {

struct WidthRange {
  char32_t lo;
  char32_t hi;
  int columns;
};

constexpr WidthRange kNotOneColumn[] = {
#include "support/width_ranges.inc"
};

}  // namespace

int runeColumns(char32_t rune) {
  if (rune < 0x0300) return 1;  // the common case, before the first range
  // Finds the last range starting at or before rune; upper_bound needs the table sorted by lo,
  // with ranges not overlapping.
  auto it = std::upper_bound(std::begin(kNotOneColumn), std::end(kNotOneColumn), rune,
                             [](char32_t value, const WidthRange& range) { return value < range.lo; });
  if (it == std::begin(kNotOneColumn)) return 1;
  --it;
  return rune <= it->hi ? it->columns : 1;
}

std::size_t terminalColumns(std::string_view text) {
  std::size_t columns = 0;
  while (!text.empty()) {
    const DecodedRune d = decodeRune(text);
    columns += static_cast<std::size_t>(d.valid ? runeColumns(d.rune) : 1);
    text.remove_prefix(d.width);
  }
  return columns;
}

}  // namespace quorva::support
