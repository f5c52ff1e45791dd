/*
 * Reads answers from the terminal and turns folder names into default values. LineReader moves
 * bytes from the stream's buffer into its own array and hands out one line per readLine call.
 * promptLine and confirm print a question, flush it, then read through the reader the caller
 * passes in, so one reader can serve several questions in order. slugify and toTitleFromFolder
 * walk the text one decoded UTF-8 rune at a time. They use case helpers that map ASCII directly
 * and map other runes through a UTF-8 locale opened once.
 */
#include "cmd/prompt.h"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <istream>
#include <ostream>
#include <streambuf>

#include "support/text.h"
#include "support/utf8.h"

namespace quorva::cmd {

namespace {

// Unicode's simple case mappings, from the C library's UTF-8 tables; a locale
// object of our own, so the process locale (or its absence) does not matter.
locale_t utf8Locale() {
  // Built on the first call and kept for the rest of the process. The first of these names the C
  // library accepts wins; if none is accepted, case mapping outside ASCII leaves runes unchanged.
  static const locale_t loc = [] {
    for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8", "UTF-8"}) {
      if (locale_t l = ::newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(0))) return l;
    }
    return static_cast<locale_t>(0);
  }();
  return loc;
}

char32_t toLower(char32_t r) {
  // ASCII is mapped by hand, so letters still convert when no UTF-8 locale could be opened; e.g.
  // 'G' (0x47) plus 32 gives 'g' (0x67).
  if (r < 0x80) return (r >= 'A' && r <= 'Z') ? r + ('a' - 'A') : r;
  locale_t loc = utf8Locale();
  return loc ? static_cast<char32_t>(::towlower_l(static_cast<wint_t>(r), loc)) : r;
}

char32_t toUpper(char32_t r) {
  if (r < 0x80) return (r >= 'a' && r <= 'z') ? r - ('a' - 'A') : r;
  locale_t loc = utf8Locale();
  return loc ? static_cast<char32_t>(::towupper_l(static_cast<wint_t>(r), loc)) : r;
}


}  // namespace

bool LineReader::fill() {
  if (ended_) return false;
  std::streambuf* buf = in_.rdbuf();
  // A stream with no buffer counts as the end of input, and ended_ keeps later calls from touching
  // the stream again.
  if (!buf) return ended_ = true, false;
  // Called only once everything buffered has been consumed, so both indices restart at the front
  // of the array.
  pos_ = len_ = 0;
  // One byte, waiting for it: a terminal hands over a line at a time and must
  // not be asked for a whole buffer.
  const auto first = buf->sbumpc();
  if (std::streambuf::traits_type::eq_int_type(first, std::streambuf::traits_type::eof())) {
    return ended_ = true, false;
  }
  buffer_[len_++] = std::streambuf::traits_type::to_char_type(first);
  // Takes only what in_avail reports as readable without blocking, capped at the free space, so a
  // partial line never stalls the read; with one byte already taken, at most 4095 more are read.
  if (const std::streamsize ready = buf->in_avail(); ready > 0) {
    const auto want = std::min<std::streamsize>(ready, static_cast<std::streamsize>(kBufferSize - len_));
    len_ += static_cast<std::size_t>(buf->sgetn(buffer_.data() + len_, want));
  }
  return true;
}

std::string LineReader::readLine() {
  std::string line;
  for (;;) {
    // At the end of input, a partly read line is returned without a line feed, and an empty string
    // is returned once nothing is left.
    if (pos_ == len_ && !fill()) return line;
    const char* start = buffer_.data() + pos_;
    const char* end = buffer_.data() + len_;
    const char* newline = std::find(start, end, '\n');
    if (newline != end) {
      // The line feed stays in the result; promptLine and confirm trim it off.
      line.append(start, newline + 1);
      pos_ += static_cast<std::size_t>(newline + 1 - start);
      return line;
    }
    // No line feed in this chunk: keep it and refill, so a line longer than the buffer is joined
    // across fills.
    line.append(start, end);
    pos_ = len_;
  }
}

std::string promptLine(std::ostream& out, LineReader& in, std::string_view label, std::string_view def) {
  if (!def.empty()) {
    out << label << " [" << def << "]: ";
  } else {
    out << label << ": ";
  }
  // Flushed before reading, so the question is visible while the read waits.
  out.flush();
  const std::string answer = in.readLine();
  const std::string_view trimmed = support::trimSpace(answer);
  // An answer made only of spaces counts as no answer and yields the default.
  return trimmed.empty() ? std::string(def) : std::string(trimmed);
}

bool confirm(std::ostream& out, LineReader& in, bool updating) {
  out << (updating ? "Push these changes? [Y/n]: " : "Create this app on Quorva? [Y/n]: ");
  out.flush();
  // Lower-cased, then trimmed, so "YES", " y " and an empty line or end of input all mean yes;
  // anything else, such as "n" or "sure", is no.
  const std::string answer = support::asciiLower(in.readLine());
  const std::string_view a = support::trimSpace(answer);
  return a.empty() || a == "y" || a == "yes";
}

std::vector<std::string> splitCsv(std::string_view text) {
  std::vector<std::string> out;
  for (;;) {
    const std::size_t comma = text.find(',');
    // With npos the substring runs to the end, so the last piece is handled like the others; "a,
    // ,b" gives {"a", "b"}.
    const std::string_view piece = support::trimSpace(text.substr(0, comma));
    if (!piece.empty()) out.emplace_back(piece);
    if (comma == std::string_view::npos) return out;
    text.remove_prefix(comma + 1);
  }
}

std::string slugify(std::string_view text) {
  std::string out;
  bool lastHyphen = false;
  while (!text.empty()) {
    const support::DecodedRune d = support::decodeRune(text);
    text.remove_prefix(d.width);
    // Only a validly decoded rune is lower-cased.
    const char32_t r = d.valid ? toLower(d.rune) : d.rune;
    if ((r >= 'a' && r <= 'z') || (r >= '0' && r <= '9')) {
      out += static_cast<char>(r);
      lastHyphen = false;
    } else if (!out.empty() && !lastHyphen) {
      out += '-';
      lastHyphen = true;
    }
  }
  while (!out.empty() && out.back() == '-') out.pop_back();
  // The fallback when nothing was kept, e.g. a name made only of punctuation or letters outside
  // a-z.
  return out.empty() ? "my-app" : out;
}

std::string toTitleFromFolder(std::string_view text) {
  std::string out;
  bool inWord = false;
  while (!text.empty()) {
    const support::DecodedRune d = support::decodeRune(text);
    const std::string_view bytes = text.substr(0, d.width);
    text.remove_prefix(d.width);
    // Hyphens, underscores and Unicode spaces only separate words; they never reach the output.
    const bool space = d.valid && (d.rune == '-' || d.rune == '_' || support::isUnicodeSpace(d.rune));
    if (space) {
      inWord = false;
      continue;
    }
    if (!inWord) {
      if (!out.empty()) out += ' ';
      inWord = true;
      // Only a word's first rune is upper-cased, and the rest keep their original bytes, so
      // "my_cool-app" gives "My Cool App"; an invalid first sequence is copied as raw bytes.
      if (d.valid) {
        support::appendUTF8(out, toUpper(d.rune));
        continue;
      }
    }
    out.append(bytes);
  }
  return out;
}

}  // namespace quorva::cmd
