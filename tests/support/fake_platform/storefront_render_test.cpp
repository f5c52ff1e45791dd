// The stand-in storefront renders enough of an uploaded layout that a page
// shows a developer's edits, and nothing of what it does not understand.

#include "fake_platform/storefront_render.h"

#include <gtest/gtest.h>

namespace quorva::fake {
namespace {

// The cases cover each construct the renderer understands, plus unknown values, missing snippets
// and a snippet that renders itself.
TEST(StorefrontRender, LayoutsRenderTheirSliverOfLiquid) {
  // Each case gives the uploaded files, theme path to content, and the exact page expected.
  struct Case {
    const char* name;
    std::map<std::string, std::string> files;
    std::string want;
  };
  // In the if case the tag pair prints nothing while the brackets between them stay. In the last
  // case the layout's render runs at depth 0 and the snippet renders at depths 1 through 8, each
  // adding one x, which gives eight.
  const std::vector<Case> cases = {
      {"plain HTML is sent as it is", {{"layout/theme.liquid", "<html>uploaded</html>"}}, "<html>uploaded</html>"},
      {"an asset found below assets/ by its name",
       {{"layout/theme.liquid", "<link href=\"{{ 'theme.css' | asset_url }}\">"}, {"assets/css/theme.css", ""}},
       "<link href=\"/cdn/shop/t/1/assets/css/theme.css\">"},
      {"tags for stylesheets and scripts",
       {{"layout/theme.liquid", "{{ 'a.css' | asset_url | stylesheet_tag }}{{- 'b.js' | asset_url | script_tag -}}"},
        {"assets/a.css", ""}},
       "<link rel=\"stylesheet\" href=\"/cdn/shop/t/1/assets/a.css\"><script src=\"/cdn/shop/t/1/assets/b.js\"></script>"},
      {"the content, the store's name, defaults and unknown values",
       {{"layout/theme.liquid", "<title>{{ page_title }}</title>{{ content_for_layout }}|{{ x.y }}|{{ c | default: '#fff' }}"}},
       "<title>Demo &amp; Co</title><p class=\"stand-in-content\">/products/a (the stand-in platform renders the layout "
       "only)</p>||#fff"},
      {"snippets and sections rendered in place; comments and other tags dropped",
       {{"layout/theme.liquid",
         "{% comment %}gone{% endcomment %}{% if x %}[{% render 'card', a: b %}]{% endif %}{% include 'sections/h' %}"},
        {"snippets/card.liquid", "card {{ shop.name }}"},
        {"sections/h.liquid", "header"}},
       "[card Demo &amp; Co]header"},
      {"a missing snippet renders as nothing", {{"layout/theme.liquid", "<b>{% render 'gone' %}</b>"}}, "<b></b>"},
      {"a snippet rendering itself stops", {{"layout/theme.liquid", "{% render 'me' %}"}, {"snippets/me.liquid", "x{% render 'me' %}"}},
       "xxxxxxxx"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case uses the store name "Demo & Co", so an &amp; in an expected page shows that the
    // name was escaped, and the path /products/a, which appears in the content paragraph.
    EXPECT_EQ(renderStorefront(c.files, "Demo & Co", "/products/a"), c.want);
  }
}

}  // namespace
}  // namespace quorva::fake
