#include "checker/rules.h"

#include <string>

namespace quorva::checker {
namespace {

RE2::Options quietOptions() {
  RE2::Options options;
  options.set_log_errors(false);
  return options;
}

// Non-overlapping matches from the start to the end; none of the patterns
// counted this way can match the empty text.
long countMatches(const RE2& re, std::string_view content) {
  re2::StringPiece rest(content);
  long n = 0;
  while (RE2::FindAndConsume(&rest, re)) ++n;
  return n;
}

}  // namespace

ContentRules::ContentRules()
    : cdn_(kCDNPattern, quietOptions()),
      fontAllowance_(kFontAllowancePattern, quietOptions()),
      gsapAllowance_(kGSAPAllowancePattern, quietOptions()),
      secret_(kSecretPattern, quietOptions()),
      tagOpen_(kTagOpenPattern, quietOptions()),
      tagClose_(kTagClosePattern, quietOptions()) {}

bool ContentRules::hasCDNLink(std::string_view content) const {
  if (!RE2::PartialMatch(content, cdn_)) return false;
  // Allowed links are cut out and the rest is tested again; only files that
  // link a CDN at all pay for the copy.
  std::string rest(content);
  RE2::GlobalReplace(&rest, fontAllowance_, "");
  RE2::GlobalReplace(&rest, gsapAllowance_, "");
  return RE2::PartialMatch(rest, cdn_);
}

bool ContentRules::hasSecret(std::string_view content) const { return RE2::PartialMatch(content, secret_); }

TagCounts ContentRules::countTags(std::string_view content) const {
  return {countMatches(tagOpen_, content), countMatches(tagClose_, content)};
}

}  // namespace quorva::checker
