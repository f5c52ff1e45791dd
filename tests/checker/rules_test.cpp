#include "checker/rules.h"

#include <gtest/gtest.h>

#include <string>

namespace quorva::checker {
namespace {

struct TextCase {
  std::string name;
  std::string content;
  bool want;
};

TEST(ContentRules, PatternsCompile) {
  for (auto p : {kCDNPattern, kFontAllowancePattern, kGSAPAllowancePattern, kSecretPattern, kTagOpenPattern,
                 kTagClosePattern}) {
    SCOPED_TRACE(std::string(p));
    EXPECT_TRUE(RE2(p).ok());
  }
}

TEST(ContentRules, CDNLinks) {
  const ContentRules rules;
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
  const std::string sixteen = "abcdefgh12345678";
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

}  // namespace
}  // namespace quorva::checker
