#include "checker/rules.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "support/text.h"

namespace quorva::checker {
namespace {

RE2::Options quietOptions() {
  RE2::Options options;
  options.set_log_errors(false);
  return options;
}

// The blank characters of the patterns' "\s".
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// True when the text before `end` ends with `lower` in either ASCII case.
bool endsWithASCIIFold(const char* begin, const char* end, std::string_view lower) {
  const std::string_view before(begin, static_cast<std::size_t>(end - begin));
  return before.size() >= lower.size() && support::equalsIgnoreCase(before.substr(before.size() - lower.size()), lower);
}

// Necessary for a credential-like match: a ":" or "=" whose preceding text,
// blanks skipped, ends like "key" or "password". Only the letters k and s
// have case partners outside ASCII (the Kelvin sign, the long s), and of the
// endings tested only the k of "key" is one of them. Ruling a file out this
// way spares the full pattern's scan of every byte; whatever passes is
// decided by the pattern itself.
bool mayHoldSecret(std::string_view content) {
  constexpr std::string_view kKelvinSign = "\u212A";
  const char* const begin = content.data();
  const char* const end = begin + content.size();
  for (const char sep : {':', '='}) {
    for (const char* p = begin; (p = static_cast<const char*>(std::memchr(p, sep, static_cast<std::size_t>(end - p))));
         ++p) {
      const char* q = p;
      while (q > begin && isBlank(q[-1])) --q;
      if (endsWithASCIIFold(begin, q, "word")) return true;
      if (endsWithASCIIFold(begin, q, "ey")) {
        const char* k = q - 2;
        if (endsWithASCIIFold(begin, k, "k")) return true;
        if (k - begin >= 3 && std::string_view(k - 3, 3) == kKelvinSign) return true;
      }
    }
  }
  return false;
}

// Text with every match of a pattern cut out, and where each kept stretch
// came from, so an offset in the result can be traced back.
class CutText {
 public:
  CutText(std::string_view text, const RE2& cut) {
    std::size_t pos = 0;
    re2::StringPiece match;
    while (pos <= text.size() && cut.Match(text, pos, text.size(), RE2::UNANCHORED, &match, 1)) {
      const auto start = static_cast<std::size_t>(match.data() - text.data());
      keep(text, pos, start);
      // The cut patterns never match empty text; step on regardless so the loop always ends.
      pos = start + std::max<std::size_t>(match.size(), 1);
    }
    if (pos < text.size()) keep(text, pos, text.size());
  }

  const std::string& text() const { return text_; }

  // The offset in the original text of the character at `at` in text().
  std::size_t origin(std::size_t at) const {
    auto it = std::upper_bound(stretches_.begin(), stretches_.end(), at,
                               [](std::size_t v, const Stretch& s) { return v < s.at; });
    if (it == stretches_.begin()) return at;
    --it;
    return it->from + (at - it->at);
  }

 private:
  struct Stretch {
    std::size_t at;    // in text_
    std::size_t from;  // in the original text
  };

  void keep(std::string_view text, std::size_t begin, std::size_t end) {
    if (begin >= end) return;
    stretches_.push_back({text_.size(), begin});
    text_.append(text.substr(begin, end - begin));
  }

  std::string text_;
  std::vector<Stretch> stretches_;
};

std::optional<std::size_t> firstMatch(std::string_view text, const RE2& re) {
  re2::StringPiece match;
  if (!re.Match(text, 0, text.size(), RE2::UNANCHORED, &match, 1)) return std::nullopt;
  return static_cast<std::size_t>(match.data() - text.data());
}

}  // namespace

ContentRules::ContentRules()
    : cdn_(kCDNPattern, quietOptions()),
      fontAllowance_(kFontAllowancePattern, quietOptions()),
      gsapAllowance_(kGSAPAllowancePattern, quietOptions()),
      secret_(kSecretPattern, quietOptions()) {}

std::optional<std::size_t> ContentRules::cdnLinkAt(std::string_view content) const {
  if (!RE2::PartialMatch(content, cdn_)) return std::nullopt;
  // Allowed links are cut out and the rest is tested again; only files that
  // link a CDN at all pay for the copy.
  const CutText withoutFonts(content, fontAllowance_);
  const CutText rest(withoutFonts.text(), gsapAllowance_);
  const auto at = firstMatch(rest.text(), cdn_);
  if (!at) return std::nullopt;
  return withoutFonts.origin(rest.origin(*at));
}

std::optional<std::size_t> ContentRules::secretAt(std::string_view content) const {
  if (!mayHoldSecret(content)) return std::nullopt;
  return firstMatch(content, secret_);
}

// Counted by scanning for "%" rather than by running the two patterns: every
// match of either holds exactly one "%", and matches cannot overlap (each
// "%}" ends a closing match, and "{%" plus one of "-" and the blanks is a
// whole opening match), so the counts are the same and the scan is one
// memchr pass.
// Nesting is followed as a depth: the earliest opening still unclosed at the
// end is the one that last took the depth from zero.
TagCounts ContentRules::countTags(std::string_view content) const {
  TagCounts counts;
  long depth = 0;
  std::size_t outermostOpen = 0, firstStrayClose = std::string_view::npos;
  const char* const begin = content.data();
  const char* const end = begin + content.size();
  for (const char* p = begin; (p = static_cast<const char*>(std::memchr(p, '%', static_cast<std::size_t>(end - p))));
       ++p) {
    if (p + 1 == end) break;
    if (p[1] == '}') {
      ++counts.closes;
      if (depth > 0) {
        --depth;
      } else if (firstStrayClose == std::string_view::npos) {
        firstStrayClose = static_cast<std::size_t>(p - begin);
      }
    } else if (p > begin && p[-1] == '{' && (p[1] == '-' || isBlank(p[1]))) {
      ++counts.opens;
      if (depth++ == 0) outermostOpen = static_cast<std::size_t>(p - 1 - begin);
    }
  }
  if (counts.opens > counts.closes) {
    counts.unbalancedAt = outermostOpen;
  } else if (counts.closes > counts.opens) {
    counts.unbalancedAt = firstStrayClose;
  }
  return counts;
}

}  // namespace quorva::checker
