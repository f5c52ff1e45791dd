// The test that says `theme dev` works: the built program on a scaffolded
// theme, against the standalone fake platform, with a headless Chromium on
// the page it serves. A stylesheet edit restyles the open page without a
// reload, a layout edit reloads it with the new text, and a deleted snippet
// leaves the platform; an upload the platform rejects shows on the page.

#include <signal.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "devtools.h"
#include "e2e_fixture.h"

namespace quorva {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Saves `file` until the program says it sent it: the first saves may come
// before the watcher is in place.
bool sendsChange(testkit::Process& dev, const fs::path& file, const std::string& content, const std::string& line) {
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < deadline) {
    testkit::writeFile(file, content);
    if (dev.waitForOut(line, 1s)) return true;
  }
  return false;
}

// The first test runs the standalone platform, as a developer would beside a
// browser; the fixture's in-process one serves a test that sets its faults.
class ThemeDevInBrowser : public testkit::BinaryTest {};

TEST_F(ThemeDevInBrowser, EditsShowInTheOpenPageAndDeletionsReachThePlatform) {
  testkit::Process standalone(QUORVA_FAKE_PLATFORM_BIN, {"--port", "0", "--token", "tok"}, {}, dir.path());
  ASSERT_TRUE(standalone.waitForOut("QUORVA_TOKEN=tok\n")) << standalone.err();
  const std::string first = standalone.out().substr(0, standalone.out().find(' '));
  const std::string apiURL = first.substr(first.find('=') + 1);
  const int platformPort = std::stoi(apiURL.substr(apiURL.rfind(':') + 1));
  const testkit::Env env =
      testkit::binaryEnv(dir.path(), nullptr, {{"PATH", "/usr/bin:/bin"}, {"QUORVA_API_URL", apiURL}, {"QUORVA_TOKEN", "tok"}});

  auto used = testkit::runBinary({"store", "use", "demo-store"}, env, work());
  ASSERT_EQ(used.status, 0) << used.err;
  auto init = testkit::runBinary({"theme", "init", "my-theme"}, env, work());
  ASSERT_EQ(init.status, 0) << init.err;
  const fs::path theme = dir / "work/my-theme";
  const std::string storeID =
      nlohmann::json::parse(testkit::readFile(dir / "home/.quorva/config.json")).value("active_store", "");
  ASSERT_FALSE(storeID.empty());
  const std::string snippetOnPlatform = "/api/developer/stores/" + storeID + "/files/snippets/pagination.liquid";
  const std::vector<std::string> bearer{"Authorization: Bearer tok"};

  const int port = testkit::freePort();
  testkit::Process dev(testkit::binaryPath(), {"theme", "dev", "--no-open", "--port", std::to_string(port)}, env, theme);
  ASSERT_TRUE(dev.waitForOut("  ✓ Watching for changes...\n")) << dev.out() << dev.err();
  EXPECT_EQ(testkit::httpGet(platformPort, snippetOnPlatform, bearer).status, 200);
  // A first change, so the watcher is known to be in place before the page opens.
  ASSERT_TRUE(sendsChange(dev, theme / "assets/warm-up.css", "", "UPDATE assets/warm-up.css (hot reload)"));

  std::string why;
  auto browser = test::Browser::launch(dir / "profile", why);
  ASSERT_TRUE(browser) << "a real browser is what this test is about: " << why;
  browser->call("Page.enable");
  browser->call("Page.navigate", {{"url", "http://127.0.0.1:" + std::to_string(port) + "/"}});
  ASSERT_TRUE(browser->waitUntil("document.readyState === 'complete' && document.body.innerText.includes('Skip to content')"))
      << dev.out();
  // The stylesheet comes from the disk through the proxy, not from the platform.
  EXPECT_TRUE(browser->waitUntil("document.querySelector('link[rel=\"stylesheet\"]').href.startsWith('http://127.0.0.1:" +
                                 std::to_string(port) + "/__local_assets/css/theme.css')"));
  const std::string probe = "getComputedStyle(document.documentElement).getPropertyValue('--dev-probe').trim()";
  EXPECT_EQ(browser->evaluate(probe), "");
  ASSERT_TRUE(browser->waitUntil("(() => { window.__stayed = true; return true; })()"));

  // A stylesheet saved: the page takes the new rule and is not reloaded.
  const fs::path css = theme / "assets/css/theme.css";
  const std::string stylesheet = testkit::readFile(css);
  ASSERT_TRUE(sendsChange(dev, css, stylesheet + "\n:root { --dev-probe: 7px; }\n",
                          "UPDATE assets/css/theme.css (hot reload)"));
  EXPECT_TRUE(browser->waitUntil(probe + " === '7px'")) << dev.out();
  EXPECT_EQ(browser->evaluate("window.__stayed"), true);

  // The layout saved: the page reloads and shows the new text.
  const fs::path layoutFile = theme / "layout/theme.liquid";
  std::string layout = testkit::readFile(layoutFile);
  const auto at = layout.find("Skip to content");
  ASSERT_NE(at, std::string::npos);
  layout.replace(at, 15, "Skip to the fresh content");
  ASSERT_TRUE(sendsChange(dev, layoutFile, layout, "UPDATE layout/theme.liquid (full reload)"));
  EXPECT_TRUE(browser->waitUntil(
      "window.__stayed === undefined && document.readyState === 'complete' && "
      "document.body.innerText.includes('Skip to the fresh content')"))
      << dev.out();
  EXPECT_EQ(browser->evaluate(probe), "7px");

  // A snippet deleted: the platform no longer has it.
  fs::remove(theme / "snippets/pagination.liquid");
  EXPECT_TRUE(dev.waitForOut("DELETE snippets/pagination.liquid\n")) << dev.out();
  EXPECT_EQ(testkit::httpGet(platformPort, snippetOnPlatform, bearer).status, 404);

  dev.signal(SIGINT);
  EXPECT_EQ(dev.wait(), 0);
  EXPECT_TRUE(dev.err().empty()) << dev.err();
  standalone.signal(SIGTERM);
  EXPECT_EQ(standalone.wait(), 0);
}

TEST_F(ThemeDevInBrowser, ARejectedUploadShowsOnThePageUntilTheFileSyncsAndIsNamedAtTheEnd) {
  const auto store = startLoggedInToOneStore();
  const fs::path theme = dir / "theme";
  testkit::writeCleanTheme(theme);
  const fs::path layoutFile = theme / "layout/theme.liquid";
  auto layout = [](const std::string& text) {
    return "<html><head>{{ 'theme.css' | asset_url | stylesheet_tag }}</head><body><p id=\"text\">" + text +
           "</p>{{ content_for_layout }}</body></html>";
  };
  testkit::writeFile(layoutFile, layout("first"));
  testkit::writeFile(theme / "assets/theme.css", "body { color: red; }\n");
  const int port = testkit::freePort();
  testkit::Process dev(testkit::binaryPath(), {"theme", "dev", "--no-open", "--port", std::to_string(port)},
                       env({{"PATH", "/usr/bin:/bin"}}), theme);
  ASSERT_TRUE(dev.waitForOut("  ✓ Watching for changes...\n")) << dev.out() << dev.err();
  ASSERT_TRUE(sendsChange(dev, theme / "assets/warm-up.css", "", "UPDATE assets/warm-up.css (hot reload)"));

  std::string why;
  auto browser = test::Browser::launch(dir / "profile", why);
  ASSERT_TRUE(browser) << "a real browser is what this test is about: " << why;
  browser->call("Page.enable");
  browser->call("Page.navigate", {{"url", "http://127.0.0.1:" + std::to_string(port) + "/"}});
  const std::string text = "document.getElementById('text').textContent";
  ASSERT_TRUE(browser->waitUntil("document.readyState === 'complete' && " + text + " === 'first'")) << dev.out();

  // The platform rejects the layout: the page says so, in text, and keeps what synced last.
  const std::string rejection = R"x(<img src=x onerror="window.__injected = 1"> Liquid syntax error: unknown tag 'fo')x";
  platform.injectFault("PUT", "/api/developer/stores/" + store.id + "/files",
                       {.status = 422, .body = rejection, .contentType = "text/plain", .times = 1});
  testkit::writeFile(layoutFile, layout("second"));
  ASSERT_TRUE(dev.waitForOut("UPDATE ✗ layout/theme.liquid: upload failed (422): ")) << dev.out();
  const std::string overlay =
      "(() => { const o = document.querySelector('quorva-sync-errors'); return o ? o.shadowRoot.textContent : ''; })()";
  EXPECT_TRUE(browser->waitUntil(overlay + ".includes('layout/theme.liquid') && " + overlay + ".includes(" +
                                 nlohmann::json("upload failed (422): " + rejection).dump() + ")"))
      << dev.out();
  EXPECT_EQ(browser->evaluate("document.querySelector('quorva-sync-errors').shadowRoot.querySelector('img')"), nullptr);
  EXPECT_EQ(browser->evaluate("typeof window.__injected"), "undefined");
  EXPECT_EQ(browser->evaluate(text), "first");

  // Saved again, it syncs: the page reloads with it, and the overlay is gone.
  ASSERT_TRUE(sendsChange(dev, layoutFile, layout("third"), "UPDATE layout/theme.liquid (full reload)"));
  EXPECT_TRUE(browser->waitUntil("document.readyState === 'complete' && " + text + " === 'third'")) << dev.out();
  browser->pump(300ms);
  EXPECT_EQ(browser->evaluate("document.querySelector('quorva-sync-errors') === null"), true);

  // A file still rejected when the session ends is named.
  platform.injectFault("PUT", "/api/developer/stores/" + store.id + "/files",
                       {.status = 413, .body = "file too large", .contentType = "text/plain", .times = 1});
  testkit::writeFile(theme / "snippets/big.liquid", "x");
  ASSERT_TRUE(dev.waitForOut("UPDATE ✗ snippets/big.liquid: upload failed (413): file too large\n")) << dev.out();
  dev.signal(SIGINT);
  EXPECT_EQ(dev.wait(), 0);
  EXPECT_THAT(dev.out(), testing::EndsWith("\n  Shutting down...\n  ✗ Not synced to the dev store, their last sync failed (1):\n"
                                           "    • snippets/big.liquid\n"));
}

}  // namespace
}  // namespace quorva
