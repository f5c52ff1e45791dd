/*
 * Builds the inputs at the limits that the targets share and the helpers they lean on: cutting
 * input at NUL bytes, a per-process scratch directory, and the abort behind FUZZ_CHECK. repeated
 * sizes a string to an exact byte count, and longPath builds on it; nested and
 * overlongAndSurrogateForms build their strings directly. The only shared state is the scratch
 * directory, made on the first call to scratchDir and removed when the process exits.
 */
#include "fuzz_limits.h"

#include <unistd.h>

#include <algorithm>

#include "fuzz_target.h"

namespace quorva::fuzz {

// Always yields at least one part, keeping empty ones: n NULs give n+1 parts, so "a\0\0b" gives
// "a", "", "b" and an empty input gives one empty string.
std::vector<std::string> splitOnNul(std::string_view text) {
  std::vector<std::string> parts;
  while (true) {
    const auto nul = text.find('\0');
    parts.emplace_back(text.substr(0, nul));
    if (nul == std::string_view::npos) return parts;
    text.remove_prefix(nul + 1);
  }
}

namespace {
struct Scratch {
  std::filesystem::path path;
  Scratch() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quorva-fuzz-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in place, hence the writable buffer; without the directory no
    // target can run, so failure aborts.
    if (!::mkdtemp(pattern.data())) std::abort();
    path = pattern;
  }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};
}  // namespace

const std::filesystem::path& scratchDir() {
  // A function-local static is built once on first use and destroyed at exit, removing the whole
  // tree; the error_code overload keeps a failed removal from throwing in the destructor.
  static const Scratch scratch;
  return scratch.path;
}

void checkFailed(const char* file, int line, const char* condition, std::string_view detail) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, condition);
  if (!detail.empty()) {
    // Details can be whole 10 MB inputs, so at most 2000 bytes are printed.
    std::fprintf(stderr, "  %.*s\n", static_cast<int>(std::min<std::size_t>(detail.size(), 2000)), detail.data());
  }
  std::abort();
}

std::string nested(std::string_view open, std::string_view close, std::size_t depth) {
  std::string out;
  out.reserve(depth * (open.size() + close.size()));
  for (std::size_t i = 0; i < depth; ++i) out += open;
  for (std::size_t i = 0; i < depth; ++i) out += close;
  return out;
}

std::string repeated(std::string_view unit, std::size_t bytes) {
  std::string out;
  out.reserve(bytes);
  while (out.size() + unit.size() <= bytes) out += unit;
  // Whole copies are added while they fit, then the cut prefix: unit "abc" with bytes 7 gives
  // "abcabc" then "a".
  out += unit.substr(0, bytes - out.size());
  return out;
}

std::string overlongAndSurrogateForms() {
  std::string out;
  auto cont = [](unsigned bits) { return static_cast<char>(0x80 | (bits & 0x3F)); };
  // Two bytes for U+0000..U+007F.
  for (unsigned cp = 0; cp < 0x80; ++cp) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += cont(cp);
  }
  // Three bytes for U+0000..U+07FF.
  for (unsigned cp = 0; cp < 0x800; ++cp) {
    out += static_cast<char>(0xE0);
    out += cont(cp >> 6);
    out += cont(cp);
  }
  // Four bytes for U+0000..U+FFFF.
  for (unsigned cp = 0; cp < 0x10000; ++cp) {
    out += static_cast<char>(0xF0);
    out += cont(cp >> 12);
    out += cont(cp >> 6);
    out += cont(cp);
  }
  // The surrogates U+D800..U+DFFF.
  for (unsigned cp = 0xD800; cp < 0xE000; ++cp) {
    // Surrogates in the ordinary three-byte form: 0xD800 gives lead 0xE0|0xD = 0xED, then
    // 0x80|(0x360&0x3F) = 0xA0, then 0x80.
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += cont(cp >> 6);
    out += cont(cp);
  }
  return out;
}

std::string longPath(std::size_t bytes) {
  std::string out = repeated("abcdefg/", bytes);
  // When bytes is a multiple of 8 the last byte is a '/', swapped for 'h' so the length holds: 16
  // gives "abcdefg/abcdefgh"; the default 65535 ends in "abcdefg" and is left alone.
  if (!out.empty() && out.back() == '/') out.back() = 'h';
  return out;
}

}  // namespace quorva::fuzz
