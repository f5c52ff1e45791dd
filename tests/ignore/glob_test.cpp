#include "ignore/glob.h"

#include <gtest/gtest.h>

#include <string>

namespace quorva::ignore {
namespace {

struct GlobCase {
  std::string pattern;
  std::string name;
  bool want;
};

TEST(GlobMatch, FollowsShellGlobRules) {
  const GlobCase cases[] = {
      // literals
      {"abc", "abc", true},
      {"abc", "abd", false},
      {"abc", "ab", false},
      {"abc", "abcd", false},
      {"", "", true},
      {"", "a", false},
      {"ABC", "abc", false},
      // star: any run but "/"
      {"*", "", true},
      {"*", "abc", true},
      {"*", "a/b", false},
      {"*.map", "x.map", true},
      {"*.map", ".map", true},
      {"*.map", "x.map.js", false},
      {"*.map", "a/x.map", false},
      {"a*", "a", true},
      {"a*b", "ab", true},
      {"a*b", "axxb", true},
      {"a*b", "axxbx", false},
      {"a*b*c", "abxbc", true},
      {"a*b*c*d*e*/f", "axbxcxdxe/f", true},
      {"a*b*c*d*e*/f", "axbxcxdxexxx/f", true},
      {"a*b*c*d*e*/f", "axbxcxdxe/xxx/f", false},
      {"a*b?c*x", "abxbbxdbxebxczzx", true},
      {"a*b?c*x", "abxbbxdbxebxczzy", false},
      {"a**b", "axyb", true},
      {"**", "a", true},
      {"**", "a/b", false},
      {"assets/*.map", "assets/x.map", true},
      {"assets/*.map", "a/assets/x.map", false},
      {"a/*", "a/b/c", false},
      // question mark: one character, never "/"
      {"?", "a", true},
      {"?", "", false},
      {"?", "ab", false},
      {"?", "/", false},
      {"a?b", "a/b", false},
      {"?", "é", true},    // one code point of two bytes
      {"??", "é", false},
      {"?", "\xff", true},  // an invalid byte is one character
      {"draft?.liquid", "draft1.liquid", true},
      // classes
      {"[abc]", "b", true},
      {"[abc]", "d", false},
      {"[a-c]", "b", true},
      {"[a-c]", "d", false},
      {"[^a-c]", "d", true},
      {"[^a-c]", "b", false},
      {"[^a-c]", "", false},
      {"a[^a-c]", "a/", true},  // a class may hold "/"
      {"[a-cx-z]", "y", true},
      {"[\\-]", "-", true},
      {"[\\]]", "]", true},
      {"[*]", "*", true},
      {"[*]", "a", false},
      {"[?]", "?", true},
      {"[é]", "é", true},
      {"[α-ω]", "λ", true},
      {"x[0-9]y", "x5y", true},
      // escapes
      {"\\*", "*", true},
      {"\\*", "a", false},
      {"\\?", "?", true},
      {"a\\bc", "abc", true},
      {"\\[", "[", true},
      {"!x", "!x", true},
      {"/a", "/a", true},
      {"/a", "a", false},
      // malformed patterns match nothing
      {"[", "[", false},
      {"[a", "a", false},
      {"[a-", "a", false},
      {"[]", "]", false},
      {"[]a]", "]", false},
      {"[^]", "a", false},
      {"[-]", "-", false},
      {"[a-]", "a", false},
      {"[x-]", "x", false},
      {"\\", "\\", false},
      {"a\\", "a", false},
      {"*\\", "x", false},
      {"a[", "a", false},
      {"a*[", "ab", false},
      {"*x[", "abc", false},  // the name fails early, the pattern is still rejected
      {"[a-b-c]", "a", false},
      {"[\xff]", "\xff", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("pattern " + c.pattern + " name " + c.name);
    EXPECT_EQ(globMatch(c.pattern, c.name), c.want);
  }
}

TEST(GlobValid, RejectsMalformedPatterns) {
  for (const char* bad : {"[", "[a", "[]", "[^]", "[-a]", "[a-]", "\\", "ab\\", "a*[", "*[z", "[\\"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(globValid(bad));
  }
  for (const char* good : {"", "*", "a*b", "[a-z]", "[^/]", "\\*", "[\\]]", "**", "a?"}) {
    SCOPED_TRACE(good);
    EXPECT_TRUE(globValid(good));
  }
}

}  // namespace
}  // namespace quorva::ignore
