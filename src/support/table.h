#pragma once
#include <iosfwd>
#include <string>
#include <vector>

namespace quorva::support {

// Tab-aligned table: each column as wide as its widest cell counted in UTF-8
// code points, plus two spaces; left-aligned; the last cell of a line unpadded.
class TableWriter {
 public:
  void addRow(std::vector<std::string> cells);
  // Writes every row at once (call after the last row).
  void flush(std::ostream& out);

 private:
  std::vector<std::vector<std::string>> rows_;
};

// A cell's width: its UTF-8 code points (an invalid byte counts as one).
std::size_t displayWidth(const std::string& text);

}  // namespace quorva::support
