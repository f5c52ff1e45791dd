#include "ignore/glob.h"

#include <optional>

#include "support/utf8.h"

namespace quorva::ignore {
namespace {

constexpr char kSeparator = '/';

struct Chunk {
  bool star;               // the chunk was preceded by one or more "*"
  std::string_view chunk;  // literal text, "?", classes and escapes up to the next "*"
  std::string_view rest;
};

Chunk scanChunk(std::string_view pattern) {
  bool star = false;
  while (!pattern.empty() && pattern.front() == '*') {
    pattern.remove_prefix(1);
    star = true;
  }
  bool inRange = false;
  std::size_t i = 0;
  for (; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '\\') {
      // A trailing backslash is kept in the chunk; matchChunk rejects it.
      if (i + 1 < pattern.size()) ++i;
    } else if (c == '[') {
      inRange = true;
    } else if (c == ']') {
      inRange = false;
    } else if (c == '*' && !inRange) {
      break;
    }
  }
  return {star, pattern.substr(0, i), pattern.substr(i)};
}

// One end of a class range, with its escape; nothing when the class is malformed here.
std::optional<char32_t> classChar(std::string_view& chunk) {
  if (chunk.empty() || chunk.front() == '-' || chunk.front() == ']') return std::nullopt;
  if (chunk.front() == '\\') {
    chunk.remove_prefix(1);
    if (chunk.empty()) return std::nullopt;
  }
  const support::DecodedRune r = support::decodeRune(chunk);
  if (!r.valid) return std::nullopt;
  chunk.remove_prefix(r.width);
  // A class must still be closed after this character.
  if (chunk.empty()) return std::nullopt;
  return r.rune;
}

enum class ChunkOutcome { matched, failed, malformed };

// Whether matching goes on parsing the pattern after the text stopped
// matching. Validating needs it; matching a pattern already known to be
// well-formed must not, or every failed attempt of a star costs the whole
// pattern and a long pattern turns quadratic in its own length.
enum class OnMismatch { parseOn, stop };

// Matches `chunk` against the start of `s`; on success `s` is left at the
// unmatched remainder. With OnMismatch::parseOn the whole chunk is parsed even
// after the text stops matching, so a malformed chunk is reported as such
// whatever the text.
ChunkOutcome matchChunk(std::string_view chunk, std::string_view& s, OnMismatch mode) {
  bool failed = false;
  while (!chunk.empty()) {
    if (!failed && s.empty()) failed = true;
    if (failed && mode == OnMismatch::stop) return ChunkOutcome::failed;
    switch (chunk.front()) {
      case '[': {
        char32_t r = 0;
        if (!failed) {
          // An invalid byte reads as U+FFFD, one byte wide.
          const support::DecodedRune rune = support::decodeRune(s);
          r = rune.rune;
          s.remove_prefix(rune.width);
        }
        chunk.remove_prefix(1);
        bool negated = false;
        if (!chunk.empty() && chunk.front() == '^') {
          negated = true;
          chunk.remove_prefix(1);
        }
        bool match = false;
        int ranges = 0;
        for (;;) {
          if (!chunk.empty() && chunk.front() == ']' && ranges > 0) {
            chunk.remove_prefix(1);
            break;
          }
          const auto lo = classChar(chunk);
          if (!lo) return ChunkOutcome::malformed;
          char32_t hi = *lo;
          if (chunk.front() == '-') {
            chunk.remove_prefix(1);
            const auto h = classChar(chunk);
            if (!h) return ChunkOutcome::malformed;
            hi = *h;
          }
          if (*lo <= r && r <= hi) match = true;
          ++ranges;
        }
        if (match == negated) failed = true;
        break;
      }
      case '?':
        if (!failed) {
          if (s.front() == kSeparator) failed = true;
          s.remove_prefix(support::decodeRune(s).width);
        }
        chunk.remove_prefix(1);
        break;
      case '\\':
        chunk.remove_prefix(1);
        if (chunk.empty()) return ChunkOutcome::malformed;
        [[fallthrough]];
      default:
        if (!failed) {
          if (chunk.front() != s.front()) failed = true;
          s.remove_prefix(1);
        }
        chunk.remove_prefix(1);
        break;
    }
  }
  return failed ? ChunkOutcome::failed : ChunkOutcome::matched;
}

enum class MatchOutcome { match, noMatch, malformed };

// The fewest bytes a well-formed chunk can match: one per literal, "?" or class.
std::size_t shortestMatch(std::string_view chunk) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < chunk.size(); ++i, ++n) {
    if (chunk[i] == '\\') {
      ++i;
    } else if (chunk[i] == '[') {
      // A well-formed class holds no unescaped "]" but the one that closes it.
      for (++i; i < chunk.size() && chunk[i] != ']'; ++i) {
        if (chunk[i] == '\\') ++i;
      }
    }
  }
  return n;
}

MatchOutcome match(std::string_view pattern, std::string_view name, OnMismatch mode) {
  while (!pattern.empty()) {
    const Chunk c = scanChunk(pattern);
    pattern = c.rest;
    if (c.star && c.chunk.empty()) {
      // A trailing star matches the rest of the name unless it crosses a separator.
      return name.find(kSeparator) == std::string_view::npos ? MatchOutcome::match : MatchOutcome::noMatch;
    }
    std::string_view t = name;
    const ChunkOutcome first = matchChunk(c.chunk, t, mode);
    if (first == ChunkOutcome::malformed) return MatchOutcome::malformed;
    // The last chunk must consume the whole name.
    if (first == ChunkOutcome::matched && (t.empty() || !pattern.empty())) {
      name = t;
      continue;
    }
    bool advanced = false;
    // A chunk longer than what is left cannot match anywhere in it: this keeps
    // a long pattern from being tried at every position of a short name.
    const std::size_t shortest = mode == OnMismatch::stop ? shortestMatch(c.chunk) : 0;
    if (c.star) {
      // Let the star swallow more, but never a separator.
      for (std::size_t i = 0; i + shortest < name.size() && name[i] != kSeparator; ++i) {
        std::string_view rest = name.substr(i + 1);
        const ChunkOutcome o = matchChunk(c.chunk, rest, mode);
        if (o == ChunkOutcome::malformed) return MatchOutcome::malformed;
        if (o == ChunkOutcome::matched) {
          if (pattern.empty() && !rest.empty()) continue;
          name = rest;
          advanced = true;
          break;
        }
      }
    }
    if (advanced) continue;
    if (mode == OnMismatch::stop) return MatchOutcome::noMatch;
    // No match; the rest of the pattern still decides whether it was well-formed.
    while (!pattern.empty()) {
      const Chunk r = scanChunk(pattern);
      pattern = r.rest;
      std::string_view empty;
      if (matchChunk(r.chunk, empty, mode) == ChunkOutcome::malformed) return MatchOutcome::malformed;
    }
    return MatchOutcome::noMatch;
  }
  return name.empty() ? MatchOutcome::match : MatchOutcome::noMatch;
}

}  // namespace

bool globMatch(std::string_view pattern, std::string_view name) {
  // Validating first lets the match itself give up at the first mismatch:
  // the work is then bounded by the name's length times the pattern's.
  return globValid(pattern) && match(pattern, name, OnMismatch::stop) == MatchOutcome::match;
}

bool globValid(std::string_view pattern) {
  // Every chunk is parsed in full on the way to a mismatch, so matching the
  // empty name is enough to surface any fault.
  return match(pattern, "", OnMismatch::parseOn) != MatchOutcome::malformed;
}

}  // namespace quorva::ignore
