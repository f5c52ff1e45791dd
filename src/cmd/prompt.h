#pragma once
// Questions on the terminal and the defaults the app commands derive from a
// folder name.

#include <array>
#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace quorva::cmd {

// Answer lines from an input stream through a 4096-byte buffer. A command that
// asks several questions keeps one reader for all of them, so lines typed
// ahead or piped in are consumed in order and none is lost in a buffer.
class LineReader {
 public:
  static constexpr std::size_t kBufferSize = 4096;
  explicit LineReader(std::istream& in) : in_(in) {}
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // Everything up to and including the next line feed, or up to the end of
  // input (then possibly ""). A read error counts as the end of input.
  std::string readLine();

 private:
  // Takes what the stream has ready (at least one byte, waiting for it if need be); false at the end.
  bool fill();

  std::istream& in_;
  std::array<char, kBufferSize> buffer_{};
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
  bool ended_ = false;
};

// Prints "label [default]: " (or "label: " without a default), reads one line
// and returns it trimmed, or the default when nothing is left.
std::string promptLine(std::ostream& out, LineReader& in, std::string_view label, std::string_view def);

// Asks "Push these changes? [Y/n]: " (updating) or "Create this app on Quorva? [Y/n]: ";
// yes for "", "y", "yes" in any case and for the end of input.
bool confirm(std::ostream& out, LineReader& in, bool updating);

// The trimmed, non-empty pieces between commas.
std::vector<std::string> splitCsv(std::string_view text);

// A folder name as a handle: lower-case ASCII letters and digits, one "-" for
// each run of anything else, no "-" at either end; "my-app" when nothing is left.
std::string slugify(std::string_view text);

// A folder name as a display name: "-" and "_" as spaces, words joined by one
// space, each word's first character upper-cased.
std::string toTitleFromFolder(std::string_view text);

}  // namespace quorva::cmd
