/*
 * Checks ContentRules, which scans file contents for CDN links, secret-looking assignments and
 * unbalanced {% %} tags. It answers yes or no, a count, or the byte offset of a finding. Fixed
 * cases pin down each rule's behaviour. Three randomized tests check that the rule's own shortcuts
 * decide exactly as the raw RE2 patterns exported with it: a scan for '%' for tag counts, a cheap
 * pre-filter before the secret pattern, and offsets traced back through cut-out allowed links.
 */
#include "checker/rules.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

namespace quorva::checker {
namespace {

// One named case for a yes/no rule: content is handed to the rule, and want is the answer
// expected.
struct TextCase {
  std::string name;
  std::string content;
  bool want;
};

// Each exported pattern is compiled on its own, so a syntax error shows up here by name rather
// than only as missing matches further down.
TEST(ContentRules, PatternsCompile) {
  for (auto p : {kCDNPattern, kFontAllowancePattern, kGSAPAllowancePattern, kSecretPattern, kTagOpenPattern,
                 kTagClosePattern}) {
    SCOPED_TRACE(std::string(p));
    EXPECT_TRUE(RE2(p).ok());
  }
}

TEST(ContentRules, CDNLinks) {
  const ContentRules rules;
  // A link counts only with a lower-case http or https scheme and some label before the CDN host.
  // Links to the font hosts or to an exact gsap path are ignored, though any other CDN link in the
  // same text still counts; "gsapx" is not the allowed path.
  const TextCase cases[] = {
      {"jquery on cdnjs", R"(<script src="https://cdnjs.cloudflare.com/ajax/libs/jquery/3.7.1/jquery.min.js">)", true},
      {"jsdelivr", "@import url(https://cdn.jsdelivr.net/npm/bootstrap@5/dist/css/bootstrap.min.css);", true},
      {"plain http", "http://x.unpkg.com/react", true},
      {"host without a label before", "https://unpkg.com/react@18/umd/react.production.min.js", false},
      {"cdn label not followed by a dot", "https://x.cdnjs/lib.js", false},
      {"scheme is case-sensitive", "HTTPS://cdnjs.cloudflare.com/ajax/libs/jquery/x.js", false},
      {"no scheme", "//cdnjs.cloudflare.com/ajax/libs/jquery/x.js", false},
      {"gsap on cdnjs", "https://cdnjs.cloudflare.com/ajax/libs/gsap/3.12.5/gsap.min.js", false},
      {"gsap on jsdelivr", "https://cdn.jsdelivr.net/npm/gsap@3.12.5/dist/ScrollTrigger.min.js", false},
      {"gsap on unpkg", "https://unpkg.com/gsap@3/dist/gsap.min.js", false},
      {"gsap and jquery", "https://cdnjs.cloudflare.com/ajax/libs/gsap/3.12.5/gsap.min.js\n"
                          "https://cdnjs.cloudflare.com/ajax/libs/jquery/3.7.1/jquery.min.js", true},
      {"gsap path must follow the host", "https://cdnjs.cloudflare.com/ajax/libs/gsapx/1/gsap.js", true},
      {"google fonts", R"(<link href="https://fonts.googleapis.com/css2?family=Inter" rel="stylesheet">)", false},
      // Only the host is allowed: what follows it is tested again once the host is cut out.
      {"font host cut out", "https://fonts.googleapis.com.cloudflare.example/x.css", false},
      {"font host does not shield another link", "https://fonts.gstatic.com/a.woff2 https://a.jsdelivr.net/x", true},
      {"no link", "body { color: red; }", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(rules.hasCDNLink(c.content), c.want);
  }
}

TEST(ContentRules, Secrets) {
  const ContentRules rules;
  // Sixteen word characters is the shortest value that matches, and substr(1) gives the
  // fifteen-character near miss.
  const std::string sixteen = "abcdefgh12345678";
  // A name such as api_key, apiKey, secret-key or password, in any case and with at most one '_'
  // or '-' inside, must be followed by optional blanks, ':' or '=', an optional quote, and then
  // the value. A space inside the name, a doubled joiner, a missing separator or a hyphen in the
  // value all prevent a match.
  const TextCase cases[] = {
      {"api_key with sixteen", "api_key: " + sixteen, true},
      {"api_key with fifteen", "api_key: " + sixteen.substr(1), false},
      {"upper-case password", "PASSWORD=" + std::string(20, '7'), true},
      {"quoted camel case", R"(const apiKey = ")" + sixteen + R"(";)", true},
      {"single-quoted secret-key", "secret-key:'" + sixteen + "'", true},
      {"secretkey joined", "SecretKey=" + sixteen, true},
      {"word joined by a space", "api key: " + sixteen, false},
      {"two joiners", "api__key: " + sixteen, false},
      {"no separator", "password " + sixteen, false},
      {"blanks around the colon", "password \t:\n " + sixteen, true},
      {"underscores are word characters", "password=________________", true},
      {"hyphens are not", "password=abcd-efgh-ijkl-mnop", false},
      {"liquid setting", R"({{ settings.password_page_message }})", false},
      // Case folding is Unicode's: the long s folds to s.
      {"long s", "pa\u017F\u017Fword=" + sixteen, true},
      {"kelvin sign", "api_\u212Aey=" + sixteen, true},
      {"card is not password", "card = " + sixteen, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(rules.hasSecret(c.content), c.want);
  }
}

TEST(ContentRules, TagCounts) {
  const ContentRules rules;
  struct Case {
    std::string content;
    long opens, closes;
  };
  // An open is '{%' followed by '-' or by a blank such as a space, tab or newline, so '{%if' and
  // '{%%}' open nothing while '{%-{' does. Every '%}' is a close. Comment tags, quotes and invalid
  // bytes get no special treatment.
  const Case cases[] = {
      {"{%if x %}", 0, 1},
      {"{%- if x -%}", 1, 1},
      {"{% if x %}", 1, 1},
      {"{{ product.title }}", 0, 0},
      {"{%\tif x\n%}", 1, 1},
      {"{%\vif x %}", 0, 1},  // vertical tab is not a blank here
      {"{% comment %}{% if %}{% endcomment %}", 3, 3},
      {"'{% if'", 1, 0},
      {"{%%}", 0, 1},
      {"%}%}-%}", 0, 3},
      {"{%-{% -%}", 2, 1},
      {"", 0, 0},
      {"\xff{% if \xfe %}\xc3", 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    const TagCounts got = rules.countTags(c.content);
    EXPECT_EQ(got.opens, c.opens);
    EXPECT_EQ(got.closes, c.closes);
  }
}

// Where a finding is, for annotations. "¶" in a case marks the offset wanted
// and is removed before the rule sees the text; without one, nothing is found.
TEST(ContentRules, FindingOffsets) {
  const ContentRules rules;
  enum class Rule { cdn, secret, tags };
  struct Case {
    std::string name;
    Rule rule;
    std::string content;
  };
  const std::string kMark = "\u00b6";
  // For tags the offset is the outermost unclosed '{%', or else the first '%}' that has no open
  // before it. A close that comes before its open still balances the counts and reports nothing.
  // For CDN links the offset is that of the first link that is not allowed, measured in the
  // original text.
  const Case cases[] = {
      {"cdn link", Rule::cdn, "<a>\n <script src=\"\u00b6https://cdnjs.cloudflare.com/ajax/libs/jquery/x.js\">"},
      {"cdn after allowed links", Rule::cdn,
       "https://fonts.googleapis.com/css?x https://unpkg.com/gsap@3/gsap.js \u00b6http://a.unpkg.com/r"},
      {"cdn of allowed links only", Rule::cdn, "https://cdnjs.cloudflare.com/ajax/libs/gsap/3/gsap.min.js"},
      {"secret", Rule::secret, "x\n  \u00b6API_KEY = \"0123456789abcdef\""},
      {"no secret", Rule::secret, "api_key = short"},
      {"unclosed open is the outermost", Rule::tags, "{% a %}\n\u00b6{% if x {% b %} {% c %}"},
      {"stray close", Rule::tags, "{% a %} \u00b6%} {% b %} %}{% c"},
      {"balanced, if not nested", Rule::tags, "%} {% x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = c.content;
    std::optional<std::size_t> want;
    // The mark is erased by its full byte size, so want is the byte offset the rule should report
    // in the unmarked text.
    if (const auto mark = text.find(kMark); mark != std::string::npos) {
      text.erase(mark, kMark.size());
      want = mark;
    }
    std::optional<std::size_t> got;
    switch (c.rule) {
      case Rule::cdn: got = rules.cdnLinkAt(text); break;
      case Rule::secret: got = rules.secretAt(text); break;
      case Rule::tags: {
        // countTags reports "no imbalance" as npos, which is turned into an empty optional so it
        // can be compared with want.
        const std::size_t at = rules.countTags(text).unbalancedAt;
        if (at != std::string_view::npos) got = at;
        break;
      }
    }
    EXPECT_EQ(got, want);
  }
}

// Random texts built from the pieces the patterns care about, so near misses
// and overlaps are common.
std::vector<std::string> randomTexts(const std::vector<std::string>& pieces, int count, unsigned seed) {
  // A fixed seed makes each test draw the same texts on every run with the same standard library,
  // so a failure can be replayed.
  std::mt19937 rng(seed);
  // pieces must not be empty: with a size of 0, the upper bound pieces.size() - 1 would wrap
  // around.
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
  // Each text joins 0 to 24 pieces, so empty texts occur too.
  std::uniform_int_distribution<int> length(0, 24);
  std::vector<std::string> texts;
  for (int i = 0; i < count; ++i) {
    std::string t;
    for (int n = length(rng); n > 0; --n) t += pieces[pick(rng)];
    texts.push_back(std::move(t));
  }
  return texts;
}

// Counts non-overlapping matches from left to right, because FindAndConsume moves rest past each
// match it finds.
long reference(const RE2& re, std::string_view text) {
  re2::StringPiece rest(text);
  long n = 0;
  while (RE2::FindAndConsume(&rest, re)) ++n;
  return n;
}

// The tag counts are taken by a scan for "%", which must agree with the patterns.
TEST(ContentRules, TagCountsAgreeWithThePatterns) {
  const ContentRules rules;
  const RE2 open(kTagOpenPattern), close(kTagClosePattern);
  // Every ASCII blank is included alongside '-' and the two-character delimiters, so near misses
  // such as '{%' followed by a vertical tab mix with real tags.
  const std::vector<std::string> pieces = {"{", "%", "}", "-", " ", "\t", "\n", "\r", "\f", "\v", "a", "{%", "%}"};
  for (const auto& text : randomTexts(pieces, 20000, 7)) {
    SCOPED_TRACE(text);
    const TagCounts got = rules.countTags(text);
    // ASSERT stops at the first disagreement, so the trace shows a single failing text.
    ASSERT_EQ(got.opens, reference(open, text));
    ASSERT_EQ(got.closes, reference(close, text));
  }
}

// A cheap test rules most files out before the secret pattern runs; it must
// never rule out a text the pattern matches.
TEST(ContentRules, SecretTestAgreesWithThePattern) {
  const ContentRules rules;
  const RE2 secret(kSecretPattern);
  // The long s and the Kelvin sign appear both alone and inside words, so the pre-filter is
  // exercised on names that match only through Unicode case folding.
  const std::vector<std::string> pieces = {
      "api",  "API", "secret", "Secret", "key", "KEY", "\u212Aey", "password", "PASS", "pa\u017F\u017Fword", "word",
      "_",    "-",   " ",      "\t",    "\n",  "\v", ":",        "=",        "\"",    "'",    "abcdefgh",
      "1234", "\u017F", "\u212A", "x",  "rd", "ey", "card"};
  int matched = 0;
  for (const auto& text : randomTexts(pieces, 50000, 11)) {
    SCOPED_TRACE(text);
    const bool want = RE2::PartialMatch(text, secret);
    matched += want;
    // The check runs both ways: the pre-filter may not drop a text the pattern matches, and
    // hasSecret may not report a text the pattern rejects.
    ASSERT_EQ(rules.hasSecret(text), want);
  }
  EXPECT_GT(matched, 100);  // the generator does reach the interesting cases
}

// The link's offset is traced back through the allowed links cut out, so the
// decision must stay that of cutting them out of a copy.
TEST(ContentRules, CDNTestAgreesWithCuttingAllowedLinks) {
  const ContentRules rules;
  const RE2 cdn(kCDNPattern), fonts(kFontAllowancePattern), gsap(kGSAPAllowancePattern);
  const std::vector<std::string> pieces = {
      "https://", "http://", "a.",   "cdnjs.", "cloudflare.com/", "ajax/libs/gsap/", "cdn.", "jsdelivr.net/",
      "npm/gsap@", "unpkg.com/", "gsap@", "fonts.googleapis.com", "fonts.gstatic.com", "x", " ", "\n", "."};
  int matched = 0;
  for (const auto& text : randomTexts(pieces, 20000, 7)) {
    SCOPED_TRACE(text);
    // Removes every font-host match and then every GSAP match from a copy, and flags the text only
    // if a CDN link is left.
    std::string rest = text;
    RE2::GlobalReplace(&rest, fonts, "");
    RE2::GlobalReplace(&rest, gsap, "");
    // Also requiring a match in the original text rules out links that appear only because cutting
    // joined the text on either side of a removed allowance.
    const bool want = RE2::PartialMatch(text, cdn) && RE2::PartialMatch(rest, cdn);
    matched += want;
    const auto at = rules.cdnLinkAt(text);
    ASSERT_EQ(at.has_value(), want);
    // The offset is traced back from the cut copy, so it must still fall inside the original text.
    if (at) ASSERT_LT(*at, text.size());
  }
  EXPECT_GT(matched, 100);
}

}  // namespace
}  // namespace quorva::checker
