#include "checker/rules.h"

#include <cstring>
#include <string>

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

}  // namespace

ContentRules::ContentRules()
    : cdn_(kCDNPattern, quietOptions()),
      fontAllowance_(kFontAllowancePattern, quietOptions()),
      gsapAllowance_(kGSAPAllowancePattern, quietOptions()),
      secret_(kSecretPattern, quietOptions()) {}

bool ContentRules::hasCDNLink(std::string_view content) const {
  if (!RE2::PartialMatch(content, cdn_)) return false;
  // Allowed links are cut out and the rest is tested again; only files that
  // link a CDN at all pay for the copy.
  std::string rest(content);
  RE2::GlobalReplace(&rest, fontAllowance_, "");
  RE2::GlobalReplace(&rest, gsapAllowance_, "");
  return RE2::PartialMatch(rest, cdn_);
}

bool ContentRules::hasSecret(std::string_view content) const {
  return mayHoldSecret(content) && RE2::PartialMatch(content, secret_);
}

// Counted by scanning for "%" rather than by running the two patterns: every
// match of either holds exactly one "%", and matches cannot overlap (each
// "%}" ends a closing match, and "{%" plus one of "-" and the blanks is a
// whole opening match), so the counts are the same and the scan is one
// memchr pass.
TagCounts ContentRules::countTags(std::string_view content) const {
  TagCounts counts;
  const char* const begin = content.data();
  const char* const end = begin + content.size();
  for (const char* p = begin; (p = static_cast<const char*>(std::memchr(p, '%', static_cast<std::size_t>(end - p))));
       ++p) {
    if (p + 1 == end) break;
    if (p[1] == '}') {
      ++counts.closes;
    } else if (p > begin && p[-1] == '{' && (p[1] == '-' || isBlank(p[1]))) {
      ++counts.opens;
    }
  }
  return counts;
}

}  // namespace quorva::checker
