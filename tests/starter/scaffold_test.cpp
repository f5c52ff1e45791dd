#include "starter/scaffold.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <set>

namespace quorva::starter {
namespace {

using nlohmann::json;

const std::vector<std::string> kPageTemplates = {
    "templates/index.liquid",  "templates/product.liquid", "templates/collection.liquid",
    "templates/cart.liquid",   "templates/search.liquid",  "templates/404.liquid",
};

std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

std::size_t occurrences(const std::string& text, const std::string& needle) {
  std::size_t n = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
  return n;
}

TEST(ScaffoldFilesTest, HoldsExactlyTheFortyStarterFiles) {
  const FileTable files = scaffoldFiles("my-theme");
  std::set<std::string> paths;
  for (const auto& [path, content] : files) {
    paths.insert(path);
    EXPECT_FALSE(content.empty()) << path;
  }
  const std::set<std::string> want = {
      ".quorvaignore",
      "quorva.toml",
      "theme.json",
      "layout/theme.liquid",
      "templates/index.liquid",
      "templates/product.liquid",
      "templates/collection.liquid",
      "templates/cart.liquid",
      "templates/search.liquid",
      "templates/404.liquid",
      "templates/checkout.liquid",
      "templates/order-confirmation.liquid",
      "templates/index.json",
      "templates/product.json",
      "templates/collection.json",
      "templates/cart.json",
      "templates/search.json",
      "templates/404.json",
      "templates/checkout.json",
      "templates/order-confirmation.json",
      "sections/hero.liquid",
      "sections/featured-products.liquid",
      "sections/rich-text.liquid",
      "sections/newsletter.liquid",
      "sections/product-main.liquid",
      "sections/product-grid.liquid",
      "sections/collection-banner.liquid",
      "sections/cart.liquid",
      "sections/search-results.liquid",
      "sections/404.liquid",
      "sections/image-with-text.liquid",
      "sections/header.liquid",
      "sections/footer.liquid",
      "snippets/product-card.liquid",
      "snippets/pagination.liquid",
      "config/settings_schema.json",
      "config/settings_data.json",
      "locales/en.json",
      "assets/css/theme.css",
      "assets/js/theme.js",
  };
  EXPECT_EQ(files.size(), 40u);
  EXPECT_EQ(paths, want);
}

TEST(ScaffoldFilesTest, FixedDataFilesCarryTheirExactText) {
  const FileTable files = scaffoldFiles("my-theme");
  EXPECT_EQ(files.at(".quorvaignore"), "node_modules/\n.git/\n.DS_Store\n*.map\n.vscode/\n.idea/\n");
  EXPECT_EQ(files.at("quorva.toml"),
            "# Quorva Theme Configuration\n"
            "# Run \"quorva store create\" to get a dev store, then fill in below.\n"
            "\n"
            "# [environments.development]\n"
            "# store = \"your-store-id-or-subdomain\"\n");
  EXPECT_EQ(files.at("theme.json"),
            "{\n"
            "  \"name\": \"my-theme\",\n"
            "  \"version\": \"1.0.0\",\n"
            "  \"description\": \"A clean, section-based starter theme for Quorva.\",\n"
            "  \"author\": \"\",\n"
            "  \"documentation_url\": \"\",\n"
            "  \"support_url\": \"\"\n"
            "}\n");
}

TEST(ScaffoldFilesTest, EveryJSONFileParses) {
  for (const auto& [path, content] : scaffoldFiles("my-theme")) {
    if (!path.ends_with(".json")) continue;
    SCOPED_TRACE(path);
    EXPECT_TRUE(json::accept(content));
  }
}

TEST(ScaffoldFilesTest, NameAppearsOnlyInManifestStylesheetAndScript) {
  const std::string name = "Zephyr-Unique-Name-7731";
  const FileTable files = scaffoldFiles(name);
  for (const auto& [path, content] : files) {
    SCOPED_TRACE(path);
    const std::size_t n = occurrences(content, name);
    if (path == "theme.json" || path == "assets/css/theme.css" || path == "assets/js/theme.js") {
      EXPECT_EQ(n, 1u);
    } else {
      EXPECT_EQ(n, 0u);
    }
  }
  EXPECT_EQ(json::parse(files.at("theme.json"))["name"], name);
  EXPECT_EQ(firstLine(files.at("assets/css/theme.css")), "/* " + name + " — Quorva Theme */");
  EXPECT_EQ(firstLine(files.at("assets/js/theme.js")), "// " + name + " — Quorva Theme");
}

// A typed name is text, never markup: it must not end the comment it sits in
// nor break the JSON around it.
TEST(ScaffoldFilesTest, AwkwardNamesKeepEveryFileWellFormed) {
  const std::vector<std::string> names = {
      "quote\"name", "back\\slash", "line\nbreak", "ends */ comment", "<script>&", "tab\tname", "crlf\r\nname",
      "sep\u2028arator",
  };
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    const FileTable files = scaffoldFiles(name);
    const json manifest = json::parse(files.at("theme.json"));
    EXPECT_EQ(manifest["name"], name);

    const std::string css = firstLine(files.at("assets/css/theme.css"));
    EXPECT_TRUE(css.starts_with("/* ") && css.ends_with(" — Quorva Theme */")) << css;
    EXPECT_EQ(occurrences(css, "*/"), 1u) << css;
    const std::string js = firstLine(files.at("assets/js/theme.js"));
    EXPECT_TRUE(js.starts_with("// ") && js.ends_with(" — Quorva Theme")) << js;
    EXPECT_EQ(js.find('\r'), std::string::npos);
    EXPECT_EQ(js.find("\u2028"), std::string::npos);
  }
}

TEST(ScaffoldFilesTest, PageTemplatesShareOneSectionRenderer) {
  const FileTable files = scaffoldFiles("my-theme");
  const std::string& renderer = files.at(kPageTemplates.front());
  for (const auto& path : kPageTemplates) EXPECT_EQ(files.at(path), renderer) << path;
}

// Every section a page layout names must be rendered by the page template, and
// every section file the renderer or the layout refers to must exist.
TEST(ScaffoldFilesTest, LayoutsTemplatesAndSectionsAgree) {
  const FileTable files = scaffoldFiles("my-theme");
  const std::string& renderer = files.at("templates/index.liquid");

  for (const std::string page : {"index", "product", "collection", "cart", "search", "404"}) {
    SCOPED_TRACE(page);
    const json layout = json::parse(files.at("templates/" + page + ".json"));
    ASSERT_TRUE(layout["sections"].is_object());
    std::set<std::string> ids;
    for (const auto& [id, section] : layout["sections"].items()) {
      ids.insert(id);
      const std::string type = section["type"];
      EXPECT_NE(renderer.find("'" + type + "'"), std::string::npos) << "unhandled section type " << type;
      EXPECT_TRUE(section["settings"].is_object()) << id;
    }
    std::set<std::string> ordered;
    for (const auto& id : layout["order"]) ordered.insert(id.get<std::string>());
    EXPECT_EQ(ordered, ids);
    EXPECT_EQ(layout["order"].size(), ids.size());
  }

  const std::regex render(R"(\{%-?\s*render\s+'([^']+)')");
  for (const auto& [path, content] : files) {
    if (!path.ends_with(".liquid")) continue;
    for (std::sregex_iterator it(content.begin(), content.end(), render), end; it != end; ++it) {
      EXPECT_TRUE(files.contains((*it)[1].str() + ".liquid")) << path << " renders missing " << (*it)[1];
    }
  }
}

TEST(ScaffoldFilesTest, SettingsValuesMatchTheSchemaDefaults) {
  const FileTable files = scaffoldFiles("my-theme");
  const json schema = json::parse(files.at("config/settings_schema.json"));
  const json current = json::parse(files.at("config/settings_data.json"))["current"];

  std::size_t settings = 0;
  for (const auto& group : schema) {
    ASSERT_TRUE(group.contains("name"));
    for (const auto& setting : group["settings"]) {
      ++settings;
      const std::string id = setting["id"];
      SCOPED_TRACE(id);
      json::json_pointer pointer("/" + std::regex_replace(id, std::regex("\\."), "/"));
      ASSERT_TRUE(current.contains(pointer));
      EXPECT_EQ(current[pointer], setting.contains("default") ? setting["default"] : json(""));
    }
  }
  EXPECT_EQ(settings, 18u);
}

TEST(ScaffoldFilesTest, LayoutDefinesTheCustomPropertiesTheStylesheetUses) {
  const FileTable files = scaffoldFiles("my-theme");
  const std::string& layout = files.at("layout/theme.liquid");
  const std::string& css = files.at("assets/css/theme.css");

  const std::regex used(R"(var\((--[a-z-]+)\))");
  std::set<std::string> properties;
  for (std::sregex_iterator it(css.begin(), css.end(), used), end; it != end; ++it) properties.insert((*it)[1]);
  EXPECT_EQ(properties, (std::set<std::string>{"--color-primary", "--color-secondary", "--color-bg", "--color-text",
                                               "--color-border", "--color-sale", "--font-heading", "--font-body",
                                               "--container", "--radius", "--card-radius"}));
  for (const auto& property : properties) EXPECT_NE(layout.find(property + ":"), std::string::npos) << property;

  EXPECT_NE(layout.find("{{ 'theme.css' | asset_url }}"), std::string::npos);
  EXPECT_NE(layout.find("<script src=\"{{ 'theme.js' | asset_url }}\" defer>"), std::string::npos);
  EXPECT_NE(layout.find("id=\"main-content\""), std::string::npos);
}

TEST(ScaffoldFilesTest, ScriptWiresTheAddToCartButtons) {
  const FileTable files = scaffoldFiles("my-theme");
  const std::string& script = files.at("assets/js/theme.js");
  EXPECT_NE(files.at("sections/product-main.liquid").find("class=\"button button--full add-to-cart\""),
            std::string::npos);
  EXPECT_NE(files.at("sections/product-main.liquid").find("data-product-id=\"{{ product.id }}\""), std::string::npos);
  EXPECT_NE(files.at("sections/header.liquid").find("class=\"cart-count\""), std::string::npos);
  for (const std::string needle : {"'.add-to-cart'", "dataset.productId", "'/cart/add'", "quantity: 1",
                                   "'.cart-count'", "1500", "'Adding...'", "'Added!'", "'Add to cart'"}) {
    EXPECT_NE(script.find(needle), std::string::npos) << needle;
  }
}

}  // namespace
}  // namespace quorva::starter
