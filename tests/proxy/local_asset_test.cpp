/*
 * Checks how a request path under /__local_assets/ maps to a file beneath the theme's assets
 * directory, and the lexical path cleaner behind that mapping. The mapping refuses anything that
 * would leave the assets directory or that holds a NUL.
 */
#include "proxy/local_asset.h"

#include <gtest/gtest.h>

namespace quorva::proxy {
namespace {

// Cleaning is purely lexical. It collapses repeated slashes and "." segments, and cancels ".."
// against the segment before it. A ".." with nothing left to cancel is kept. A leading or trailing
// slash is dropped, and an empty result becomes ".". A name such as "x..y.css" is left alone.
TEST(CleanRelativePath, Cases) {
  const std::pair<std::string, std::string> cases[] = {
      {"a/b.css", "a/b.css"},   {"a//b/./c", "a/b/c"}, {"a/../b", "b"},     {"a/../../b", "../b"},
      {"/etc/passwd", "etc/passwd"}, {"a/..", "."},   {".", "."},           {"..", ".."},
      {"a/b/", "a/b"},          {"x..y.css", "x..y.css"},
  };
  for (const auto& [in, want] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(cleanRelativePath(in), want);
  }
}

TEST(LocalAssetPath, Resolves) {
  auto p = localAssetPath("/theme", "/__local_assets/css/theme.css");
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(*p, "/theme/assets/css/theme.css");
  EXPECT_EQ(localAssetPath("/theme", "/__local_assets/a/./b//c.js").value_or(""), "/theme/assets/a/b/c.js");
  EXPECT_EQ(localAssetPath("/theme", "/__local_assets/a/../b.js").value_or(""), "/theme/assets/b.js");
  // A backslash is an ordinary character of a name here, never a separator.
  EXPECT_EQ(localAssetPath("/theme", "/__local_assets/a\\b.js").value_or(""), "/theme/assets/a\\b.js");
}

// The request path arrives percent-decoded, so %2e%2e and %2f are here as ".." and "/".
TEST(LocalAssetPath, NeverLeavesAssets) {
  // Every case here is refused, including "x..y.css" and the backslash form, though the same
  // shapes are accepted or kept by the cleaner above. The length-taking std::string constructors
  // keep the embedded NUL, which a plain literal would cut off.
  const std::string cases[] = {
      "/__local_assets/",
      "/__local_assets/../secret.txt",
      "/__local_assets/a/../../secret.txt",
      "/__local_assets/..",
      "/__local_assets/.",
      "/__local_assets/x..y.css",
      "/__local_assets/..\\..\\secret.txt",
      "/__local_assets//../../etc/passwd",
      std::string("/__local_assets/a.css\0/../../x", 30),
      std::string("/__local_assets/a\0b", 19),
      "/other/a.css",
  };
  for (const auto& in : cases) {
    SCOPED_TRACE(in);
    EXPECT_FALSE(localAssetPath("/theme", in).has_value());
  }
  // A double slash after the prefix is only an empty segment, so the absolute-looking rest still
  // lands inside assets.
  auto rooted = localAssetPath("/theme", "/__local_assets//etc/passwd");
  ASSERT_TRUE(rooted.has_value());
  EXPECT_EQ(*rooted, "/theme/assets/etc/passwd");
}

}  // namespace
}  // namespace quorva::proxy
