#include "support/table.h"

#include <ostream>

#include "support/text.h"
#include "support/quote.h"

namespace quorva::support {

std::size_t displayWidth(const std::string& text) { return characterCount(text); }

void TableWriter::addRow(std::vector<std::string> cells) {
  // Cells hold names from outside (a platform's, a user's files): a control
  // character in one could rewrite the terminal around the table.
  for (std::string& cell : cells) cell = terminalText(cell);
  rows_.push_back(std::move(cells));
}

namespace {

constexpr std::size_t kPadding = 2;

// Column widths hold for blocks of consecutive rows that have a padded cell in
// that column: a shorter row between two longer ones starts a new block, so
// the rows around it are aligned independently, as classic tab writers do.
class Formatter {
 public:
  Formatter(const std::vector<std::vector<std::string>>& rows, std::ostream& out) : rows_(rows), out_(out) {}

  void run() { format(0, rows_.size()); }

 private:
  // A row's last cell is never padded, so it does not belong to any column.
  bool hasPaddedCell(std::size_t row, std::size_t column) const { return column + 1 < rows_[row].size(); }

  void format(std::size_t line0, std::size_t line1) {
    const std::size_t column = widths_.size();
    for (std::size_t line = line0; line < line1; ++line) {
      if (!hasPaddedCell(line, column)) continue;
      writeRows(line0, line);
      line0 = line;
      std::size_t width = 0;
      for (; line < line1 && hasPaddedCell(line, column); ++line) {
        width = std::max(width, displayWidth(rows_[line][column]) + kPadding);
      }
      widths_.push_back(width);
      format(line0, line);
      widths_.pop_back();
      line0 = line;
      if (line == line1) break;
    }
    writeRows(line0, line1);
  }

  void writeRows(std::size_t from, std::size_t to) {
    for (std::size_t row = from; row < to; ++row) {
      const auto& cells = rows_[row];
      for (std::size_t j = 0; j < cells.size(); ++j) {
        out_ << cells[j];
        if (j < widths_.size()) out_ << std::string(widths_[j] - displayWidth(cells[j]), ' ');
      }
      out_ << '\n';
    }
  }

  const std::vector<std::vector<std::string>>& rows_;
  std::ostream& out_;
  std::vector<std::size_t> widths_;
};

}  // namespace

void TableWriter::flush(std::ostream& out) {
  Formatter(rows_, out).run();
  rows_.clear();
}

}  // namespace quorva::support
