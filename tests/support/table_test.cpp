/*
 * Checks TableWriter, which collects rows through addRow and writes them aligned on flush. Each
 * padded column is as wide as its widest cell plus two spaces, and the last cell of a row is never
 * padded. Widths are counted in code points as displayWidth measures them, with an invalid byte
 * counting as one. A flush empties the table, so the next one starts from nothing.
 */
#include "support/table.h"

#include <sstream>

#include <gtest/gtest.h>

namespace quorva::support {
namespace {

// Renders the rows through a fresh table into a string, so each case starts with no earlier
// widths.
std::string render(const std::vector<std::vector<std::string>>& rows) {
  TableWriter table;
  for (const auto& row : rows) table.addRow(row);
  std::ostringstream out;
  table.flush(out);
  return out.str();
}

TEST(TableWriter, AlignsColumns) {
  struct Case {
    const char* name;
    std::vector<std::vector<std::string>> rows;
    std::string want;
  };
  // In the first case, column 0's widest cell is "1234", 4 wide, so the column is 6 and "ID" gets
  // four spaces. Column 1 is 5 + 2 = 7 from "alpha", and "STATUS" stays unpadded as the last cell.
  // In "a shorter row splits the column", "y" is the last cell of its row. Column 1 therefore
  // splits into a block holding "bbbbbb" and a block holding "b", and the last row pads "b" to
  // only 3.
  const Case cases[] = {
      {"widest cell plus two spaces, last cell unpadded",
       {{"ID", "NAME", "STATUS"}, {"1", "alpha", "active"}, {"1234", "b", "x"}},
       "ID    NAME   STATUS\n"
       "1     alpha  active\n"
       "1234  b      x\n"},
      {"widths count code points, not bytes",
       {{"théme ◀", "x"}, {"abc", "y"}},
       "théme ◀  x\n"
       "abc      y\n"},
      {"an invalid byte counts as one",
       {{"a\xFF", "x"}, {"abcd", "y"}},
       "a\xFF    x\n"
       "abcd  y\n"},
      {"empty cells are padded",
       {{"", "x", "z"}, {"ab", "", "z"}},
       "    x  z\n"
       "ab     z\n"},
      {"a long last cell does not widen its column",
       {{"a", "a very long final cell"}, {"bb", "c"}},
       "a   a very long final cell\n"
       "bb  c\n"},
      {"rows with fewer cells",
       {{"a", "b", "c"}, {"longer-than-the-column"}, {"dd", "e", "f"}},
       "a  b  c\n"
       "longer-than-the-column\n"
       "dd  e  f\n"},
      // A row without a padded cell in a column splits that column into blocks
      // aligned on their own, as tab writers do.
      {"a shorter row splits the column",
       {{"a", "bbbbbb", "c"}, {"xx", "y"}, {"a", "b", "c"}},
       "a   bbbbbb  c\n"
       "xx  y\n"
       "a   b  c\n"},
      {"no rows", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(render(c.rows), c.want);
  }
}

// The second flush must size its columns from "a" alone, not from the first table's long cell,
// which shows that flush cleared it.
TEST(TableWriter, FlushEmptiesTheTable) {
  TableWriter table;
  table.addRow({"long first table", "x"});
  std::ostringstream first;
  table.flush(first);
  table.addRow({"a", "b"});
  std::ostringstream second;
  table.flush(second);
  EXPECT_EQ(second.str(), "a  b\n");
}

TEST(DisplayWidth, CountsCodePoints) {
  EXPECT_EQ(displayWidth(""), 0u);
  EXPECT_EQ(displayWidth(" ◀"), 2u);
  // The emoji is four bytes but counts as one, plus one for "x".
  EXPECT_EQ(displayWidth("😀x"), 2u);
  EXPECT_EQ(displayWidth("\xE6\x97"), 2u);  // truncated sequence: two invalid bytes
}

}  // namespace
}  // namespace quorva::support
