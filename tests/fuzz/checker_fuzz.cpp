// The checker on one file's content: the whole input is the file. The rules
// skip the regular-expression scan where a cheaper pre-scan rules a match
// out; every answer must be the one the patterns alone give.

#include <re2/re2.h>

#include "checker/json_syntax.h"
#include "checker/rules.h"
#include "fuzz_target.h"
#include "fuzz_limits.h"

namespace {

using namespace quorva::checker;

RE2::Options quiet() {
  RE2::Options options;
  options.set_log_errors(false);
  return options;
}

// Non-overlapping matches of `pattern` from left to right.
long countMatches(const RE2& pattern, std::string_view content) {
  long n = 0;
  re2::StringPiece rest(content.data(), content.size());
  while (RE2::FindAndConsume(&rest, pattern)) ++n;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view content = quorva::fuzz::asText(data, size);
  static const ContentRules rules;
  static const RE2 secret(kSecretPattern, quiet());
  static const RE2 tagOpen(kTagOpenPattern, quiet());
  static const RE2 tagClose(kTagClosePattern, quiet());

  const bool expectedSecret = RE2::PartialMatch(re2::StringPiece(content.data(), content.size()), secret);
  FUZZ_CHECK(rules.hasSecret(content) == expectedSecret, std::string(content.substr(0, 200)));

  const TagCounts counts = rules.countTags(content);
  FUZZ_CHECK(counts.opens == countMatches(tagOpen, content), std::string(content.substr(0, 200)));
  FUZZ_CHECK(counts.closes == countMatches(tagClose, content), std::string(content.substr(0, 200)));

  (void)rules.hasCDNLink(content);

  const JSONSyntax syntax = scanJSON(content, CollectKeys::yes);
  FUZZ_CHECK(syntax.error || syntax.kind == JSONKind::object || syntax.topLevelKeys.empty(), "keys of a non-object");
  return 0;
}

std::vector<std::string> fuzzLimitInputs() {
  using namespace quorva::fuzz;
  const std::string bad = overlongAndSurrogateForms();
  return {
      nested("[", "]"),
      nested("{\"a\":", "}"),
      nested("{% if x %}", "{% endif %}"),
      "{\"name\":\"" + repeated("n", kLongLineBytes) + "\"}",
      "password = \"" + repeated("w", kLongLineBytes) + "\"",
      repeated("key=", kLongLineBytes),
      repeated("{%-%}", kLongLineBytes),
      "<script src=\"https://x.cdnjs.com/" + repeated("a/", kLongLineBytes) + "\"></script>",
      bad,
      "\"" + bad + "\"",
      // The Kelvin sign folds to "k" in the secret pattern.
      "api_\u212Aey: " + bad + "abcdefghijklmnopqrstu",
      "{\"" + longPath() + "\": 1}",
  };
}
