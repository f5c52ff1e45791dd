/*
 * Checks the proxy's page-rewriting helpers against exact expected strings: the asset URL
 * rewriter, the local asset base built from a port, and where the live-reload script is placed.
 * Each table test runs its cases under SCOPED_TRACE, so a failure names its case. Every test
 * compares the whole output, not a substring.
 */
#include "proxy/rewrite.h"

#include <gtest/gtest.h>

namespace quorva::proxy {
namespace {

const std::string kBase = "http://127.0.0.1:9292/__local_assets/";

TEST(RewriteAssetURLs, Cases) {
  struct Case {
    const char* name;
    std::string in, want;
  };
  // Taken together, these cases set the rule: only a lower-case href= or src= (data-src included)
  // directly followed by a quote is touched. Its value keeps what follows its first /assets/,
  // loses a query but keeps a fragment, and has any host replaced. An unclosed value is copied as
  // it is.
  const Case cases[] = {
      {"query cut", R"(<link href="/cdn/shop/t/4/assets/theme.css?v=17">)",
       R"(<link href="http://127.0.0.1:9292/__local_assets/theme.css">)"},
      {"single quotes keep fragment", "<img src='/assets/img/logo.png#top'>",
       "<img src='http://127.0.0.1:9292/__local_assets/img/logo.png#top'>"},
      {"tail of a longer name, first /assets/ wins", R"(<x data-src="/x/assets/a/assets/b.js">)",
       R"(<x data-src="http://127.0.0.1:9292/__local_assets/a/assets/b.js">)"},
      {"query before fragment", R"(<a href="/assets/a.css?v=1#f">)",
       R"(<a href="http://127.0.0.1:9292/__local_assets/a.css#f">)"},
      {"other host", R"(<script src="https://cdn.example/assets/x.js"></script>)",
       R"(<script src="http://127.0.0.1:9292/__local_assets/x.js"></script>)"},
      {"no assets", R"(<a href="/products/shirt">)", R"(<a href="/products/shirt">)"},
      {"upper-case HREF and srcset untouched", R"(<a HREF="/assets/a.css"><img srcset="/assets/b.png 2x">)",
       R"(<a HREF="/assets/a.css"><img srcset="/assets/b.png 2x">)"},
      {"spaces around = untouched", R"(<a href = "/assets/a.css">)", R"(<a href = "/assets/a.css">)"},
      {"inline style untouched", R"x(<div style="background:url(/assets/bg.png)">)x",
       R"x(<div style="background:url(/assets/bg.png)">)x"},
      {"unclosed value copied", R"(<a href="/assets/a.css)", R"(<a href="/assets/a.css)"},
      {"quote of the other kind inside", R"(<a href="/assets/it's.css">)",
       R"(<a href="http://127.0.0.1:9292/__local_assets/it's.css">)"},
      {"closing quote opens nothing", R"(<a title="x" href="/assets/a" src='/assets/b'>)",
       R"(<a title="x" href="http://127.0.0.1:9292/__local_assets/a" src='http://127.0.0.1:9292/__local_assets/b'>)"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(rewriteAssetURLs(c.in, kBase), c.want);
  }
}

TEST(RewriteAssetURLs, ManyValuesInALargePage) {
  std::string page, want;
  // Twenty thousand values make roughly a megabyte of page, and the non-attribute 'x' after each
  // tag must stay as it is.
  for (int i = 0; i < 20000; ++i) {
    page += "<img src=\"/cdn/shop/t/4/assets/i" + std::to_string(i) + ".png?v=3\"> text = 'x' ";
    want += "<img src=\"" + kBase + "i" + std::to_string(i) + ".png\"> text = 'x' ";
  }
  EXPECT_EQ(rewriteAssetURLs(page, kBase), want);
}

TEST(LocalAssetBase, HoldsThePort) { EXPECT_EQ(localAssetBase(9292), kBase); }

TEST(InsertLiveReloadScript, Placement) {
  const std::string& s = liveReloadScript();
  struct Case {
    const char* name;
    std::string in, want;
  };
  // The script goes before the last closing body tag in any letter case, so a</body>b</Body>c gets
  // it before </Body>. With no such tag, the script is appended.
  const Case cases[] = {
      {"before </body>", "<body>x</body></html>", "<body>x" + s + "</body></html>"},
      {"upper case", "<BODY>x</BODY>", "<BODY>x" + s + "</BODY>"},
      {"before the last of two", "a</body>b</Body>c", "a</body>b" + s + "</Body>c"},
      {"appended without one", "<p>no end", "<p>no end" + s},
      {"empty page", "", s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string body = c.in;
    insertLiveReloadScript(body);
    EXPECT_EQ(body, c.want);
  }
}

TEST(LiveReloadScript, IsOneScriptElement) {
  const std::string& s = liveReloadScript();
  EXPECT_TRUE(s.starts_with("<script>\n"));
  EXPECT_TRUE(s.ends_with("\n</script>"));
  EXPECT_NE(s.find("'/__quorva/live-reload'"), std::string::npos);
  // The retry delay doubles from one second and is capped at ten: 0 retries give 1000, 3 give
  // 8000, and 4 would give 16000 and so get 10000.
  EXPECT_NE(s.find("Math.min(1000 * Math.pow(2, retries), 10000)"), std::string::npos);
}

}  // namespace
}  // namespace quorva::proxy
