// The live-reload loop in a real browser: a storefront page loaded through
// the proxy refreshes its stylesheets on a css change without reloading,
// reloads on any other change, and reconnects after the server restarts; any
// number of tabs share one stream; a failed sync shows on every page; a page
// the platform could not serve comes back with the next change.

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "devtools.h"
#include "fake_platform/fake_platform.h"
#include "fake_platform/storefront_kit.h"
#include "proxy/server.h"
#include "support/scratch.h"

namespace quorva::proxy {
namespace {

using namespace std::chrono_literals;

class Serving {
 public:
  // `beforeServing` runs once the port is bound, before any connection is taken.
  explicit Serving(ServerOptions options, const std::function<void(Server&)>& beforeServing = {}) {
    auto made = Server::New(std::move(options));
    if (!made) throw std::runtime_error(made.error().message);
    server = std::move(*made);
    if (auto listened = server->Listen(); !listened) throw std::runtime_error(listened.error().message);
    if (beforeServing) beforeServing(*server);
    thread = std::thread([this] { (void)server->Start(); });
  }
  ~Serving() {
    server->Stop();
    thread.join();
  }
  std::unique_ptr<Server> server;
  std::thread thread;
};

std::size_t connectedEvents(const test::Browser& browser) {
  std::size_t n = 0;
  for (const auto& e : browser.events()) {
    if (e.value("method", "") == "Network.eventSourceMessageReceived" && e["params"].value("eventName", "") == "connected")
      ++n;
  }
  return n;
}

TEST(ProxyInBrowser, CssRefreshesInPlaceOtherChangesReloadAndRestartsReconnect) {
  test::ScratchDir scratch;
  fake::FakePlatform platform;
  auto store = platform.addStore({.name = "Demo"});
  fake::addStorefrontPages(platform, store.id);
  platform.start();
  test::writeFile(scratch / "theme/assets/theme.css", "#title { color: rgb(10, 20, 30); }");

  std::string host = store.storeURL.substr(store.storeURL.find("://") == std::string::npos ? 0 : store.storeURL.find("://") + 3);
  ServerOptions options{.backendURL = platform.url(),
                        .storeHost = host.substr(0, host.find('/')),
                        .port = 0,
                        .themeDir = (scratch / "theme").string()};
  auto serving = std::make_unique<Serving>(options);
  const int port = serving->server->port();

  std::string why;
  auto browser = test::Browser::launch(scratch / "profile", why);
  if (!browser) GTEST_SKIP() << "Chromium cannot run here: " << why;

  browser->call("Network.enable");
  browser->call("Page.enable");
  browser->call("Page.navigate", {{"url", "http://127.0.0.1:" + std::to_string(port) + "/"}});
  const std::string color = "getComputedStyle(document.getElementById('title')).color";
  ASSERT_TRUE(browser->waitUntil("document.readyState === 'complete' && " + color + " === 'rgb(10, 20, 30)'"));
  ASSERT_TRUE(browser->waitUntil("(() => { window.__marker = 'kept'; return true; })()"));
  // Logging the worker's network attaches a debugger to it, and Chromium then
  // starts the worker afresh: an event sent to the stream being replaced would
  // be lost with it. Its log starts after that, so its first "connected" is
  // the stream that stays.
  auto connectedBy = std::chrono::steady_clock::now() + 30s;
  while (connectedEvents(*browser) == 0 && std::chrono::steady_clock::now() < connectedBy) browser->pump(200ms);
  ASSERT_GE(connectedEvents(*browser), 1u);

  // A stylesheet change: new CSS applies, the page stays.
  test::writeFile(scratch / "theme/assets/theme.css", "#title { color: rgb(200, 0, 0); }");
  serving->server->PushEvent(R"({"file":"assets/theme.css","type":"css"})");
  EXPECT_TRUE(browser->waitUntil(color + " === 'rgb(200, 0, 0)'"));
  EXPECT_TRUE(browser->waitUntil(
      "/[?&]_lr=\\d+/.test(document.querySelector('link[rel=\"stylesheet\"]').getAttribute('href'))"));
  EXPECT_EQ(browser->evaluate("window.__marker"), "kept");
  EXPECT_EQ(browser->evaluate("document.getElementById('marker').textContent"), "storefront");

  // Any other change reloads the page.
  serving->server->PushEvent(R"({"file":"sections/header.liquid","type":"liquid"})");
  EXPECT_TRUE(browser->waitUntil("window.__marker === undefined && document.readyState === 'complete'"));

  // Stopped and started again on the same port: the page reconnects by itself.
  browser->pump(500ms);
  std::size_t before = connectedEvents(*browser);
  ASSERT_GE(before, 1u);
  serving.reset();
  options.port = port;
  serving = std::make_unique<Serving>(options);
  auto deadline = std::chrono::steady_clock::now() + 30s;
  while (connectedEvents(*browser) == before && std::chrono::steady_clock::now() < deadline) browser->pump(200ms);
  EXPECT_GT(connectedEvents(*browser), before);
  ASSERT_TRUE(browser->waitUntil("(() => { window.__marker = 'again'; return true; })()"));
  test::writeFile(scratch / "theme/assets/theme.css", "#title { color: rgb(0, 0, 255); }");
  serving->server->PushEvent(R"({"file":"assets/theme.css","type":"css"})");
  EXPECT_TRUE(browser->waitUntil(color + " === 'rgb(0, 0, 255)'"));
  EXPECT_EQ(browser->evaluate("window.__marker"), "again");
}

// The proxy of a store with the storefront pages, and a stylesheet in the theme.
struct StorefrontSetup {
  StorefrontSetup() {
    auto store = platform.addStore({.name = "Demo"});
    fake::addStorefrontPages(platform, store.id);
    platform.start();
    test::writeFile(scratch / "theme/assets/theme.css", "#title { color: rgb(10, 20, 30); }");
    std::string host = store.storeURL.substr(store.storeURL.find("://") == std::string::npos ? 0 : store.storeURL.find("://") + 3);
    options = {.backendURL = platform.url(),
               .storeHost = host.substr(0, host.find('/')),
               .port = 0,
               .themeDir = (scratch / "theme").string()};
  }
  test::ScratchDir scratch;
  fake::FakePlatform platform;
  ServerOptions options;
};

const std::string kTitleColor = "getComputedStyle(document.getElementById('title')).color";

// The tab's page has loaded, styled with `color`.
std::string loadedWith(const std::string& color) {
  return "document.readyState === 'complete' && document.getElementById('title') !== null && " + kTitleColor +
         " === '" + color + "'";
}

bool setMarker(test::Browser& tab, const std::string& value) {
  return tab.waitUntil("(() => { window.__marker = '" + value + "'; return true; })()");
}

TEST(ProxyInBrowser, TwelveTabsShareOneStreamThroughCssTemplateAndRestart) {
  // Regression: each tab held one of the browser's six connections to the
  // proxy with its own stream, so six tabs hung every reload and a seventh
  // never loaded.
  StorefrontSetup s;
  auto serving = std::make_unique<Serving>(s.options);
  const int port = serving->server->port();
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";

  std::string why;
  auto browser = test::Browser::launch(s.scratch / "profile", why);
  if (!browser) GTEST_SKIP() << "Chromium cannot run here: " << why;
  std::vector<test::Browser> opened;
  std::vector<test::Browser*> tabs{&*browser};
  auto openTab = [&] {
    auto tab = browser->openTab(why);
    if (!tab) throw std::runtime_error(why);
    opened.push_back(std::move(*tab));
    tabs.push_back(&opened.back());
    return tabs.back();
  };
  opened.reserve(13);
  for (int i = 1; i < 12; ++i) openTab();
  for (auto* tab : tabs) {
    tab->call("Page.enable");
    tab->call("Page.navigate", {{"url", url}});
  }
  for (std::size_t i = 0; i < tabs.size(); ++i) {
    ASSERT_TRUE(tabs[i]->waitUntil(loadedWith("rgb(10, 20, 30)"), 30s)) << "tab " << i << " did not load";
    ASSERT_TRUE(setMarker(*tabs[i], "kept"));
  }

  // A stylesheet edit restyles every tab in place.
  test::writeFile(s.scratch / "theme/assets/theme.css", "#title { color: rgb(200, 0, 0); }");
  serving->server->PushEvent(R"({"file":"assets/theme.css","type":"css"})");
  const std::string sheetHref = "document.querySelector('link[rel=\"stylesheet\"]').href";
  int overTheNetwork = 0;
  for (std::size_t i = 0; i < tabs.size(); ++i) {
    EXPECT_TRUE(tabs[i]->waitUntil(kTitleColor + " === 'rgb(200, 0, 0)'")) << "tab " << i;
    EXPECT_EQ(tabs[i]->evaluate("window.__marker"), "kept") << "tab " << i;
    // Every tab asks for the same URL, and the browser answers all but one from its cache.
    EXPECT_EQ(tabs[i]->evaluate(sheetHref), tabs[0]->evaluate(sheetHref)) << "tab " << i;
    auto size = tabs[i]->evaluate(
        "performance.getEntriesByType('resource').filter(e => e.name === " + sheetHref + ").pop().transferSize");
    if (!size.is_number() || size.get<double>() > 0) ++overTheNetwork;
  }
  EXPECT_LE(overTheNetwork, 1);

  // A template edit reloads every tab, and each reload loads.
  serving->server->PushEvent(R"({"file":"sections/header.liquid","type":"liquid"})");
  for (std::size_t i = 0; i < tabs.size(); ++i) {
    EXPECT_TRUE(tabs[i]->waitUntil("window.__marker === undefined && " + loadedWith("rgb(200, 0, 0)"), 30s))
        << "tab " << i;
  }

  // A thirteenth tab still loads.
  auto* thirteenth = openTab();
  thirteenth->call("Page.enable");
  thirteenth->call("Page.navigate", {{"url", url}});
  ASSERT_TRUE(thirteenth->waitUntil(loadedWith("rgb(200, 0, 0)"), 30s));

  // Stopped and started again on the same port, with a change made before
  // any page could reconnect: it reaches every tab.
  for (auto* tab : tabs) ASSERT_TRUE(setMarker(*tab, "again"));
  serving.reset();
  browser->pump(300ms);
  s.options.port = port;
  serving = std::make_unique<Serving>(s.options, [&](Server& server) {
    test::writeFile(s.scratch / "theme/assets/theme.css", "#title { color: rgb(0, 0, 255); }");
    server.PushEvent(R"({"file":"assets/theme.css","type":"css"})");
  });
  for (std::size_t i = 0; i < tabs.size(); ++i) {
    EXPECT_TRUE(tabs[i]->waitUntil(kTitleColor + " === 'rgb(0, 0, 255)'", 30s)) << "tab " << i;
    EXPECT_EQ(tabs[i]->evaluate("window.__marker"), "again") << "tab " << i;
  }
}

const std::string kOverlayText =
    "(() => { const o = document.querySelector('quorva-sync-errors'); return o ? o.shadowRoot.textContent : ''; })()";

TEST(ProxyInBrowser, AFailedSyncShowsOnEveryPageAsTextUntilTheFileSyncs) {
  StorefrontSetup s;
  Serving serving(s.options);
  const std::string url = "http://127.0.0.1:" + std::to_string(serving.server->port()) + "/";
  std::string why;
  auto browser = test::Browser::launch(s.scratch / "profile", why);
  if (!browser) GTEST_SKIP() << "Chromium cannot run here: " << why;
  auto second = browser->openTab(why);
  ASSERT_TRUE(second) << why;
  std::vector<test::Browser*> tabs{&*browser, &*second};
  for (auto* tab : tabs) {
    tab->call("Page.enable");
    tab->call("Page.navigate", {{"url", url}});
    ASSERT_TRUE(tab->waitUntil(loadedWith("rgb(10, 20, 30)")));
  }

  // Markup in the platform's message stays text.
  const std::string message = R"(upload failed (422): <img src=x onerror="window.__injected = 1"> unknown tag 'fo')";
  serving.server->ShowSyncError("sections/header.liquid", message);
  for (auto* tab : tabs) {
    EXPECT_TRUE(tab->waitUntil(kOverlayText + ".includes(" + nlohmann::json(message).dump() + ")"));
    EXPECT_TRUE(tab->waitUntil(kOverlayText + ".includes('sections/header.liquid')"));
    tab->pump(200ms);
    EXPECT_EQ(tab->evaluate("document.querySelector('quorva-sync-errors').shadowRoot.querySelector('img')"), nullptr);
    EXPECT_EQ(tab->evaluate("typeof window.__injected"), "undefined");
  }

  // A page opened while the failure stands shows it too.
  auto third = browser->openTab(why);
  ASSERT_TRUE(third) << why;
  third->call("Page.enable");
  third->call("Page.navigate", {{"url", url}});
  EXPECT_TRUE(third->waitUntil(kOverlayText + ".includes('sections/header.liquid')"));
  tabs.push_back(&*third);

  // Dismissed on one page, it stays on the others.
  ASSERT_TRUE(browser->waitUntil(
      "(() => { document.querySelector('quorva-sync-errors').shadowRoot.querySelector('button').click(); return true; })()"));
  EXPECT_TRUE(browser->waitUntil("document.querySelector('quorva-sync-errors') === null"));
  EXPECT_TRUE(second->waitUntil(kOverlayText + ".includes('sections/header.liquid')"));

  // The file syncs at last: off every page, and the reload does not bring it back.
  for (auto* tab : tabs) ASSERT_TRUE(setMarker(*tab, "before"));
  serving.server->ClearSyncError("sections/header.liquid");
  serving.server->PushEvent(R"({"file":"sections/header.liquid","type":"liquid"})");
  for (auto* tab : tabs) {
    EXPECT_TRUE(tab->waitUntil("window.__marker === undefined && " + loadedWith("rgb(10, 20, 30)")));
    tab->pump(300ms);
    EXPECT_EQ(tab->evaluate("document.querySelector('quorva-sync-errors') === null"), true);
  }
}

// Regression: a tab that reloaded while the platform was unreachable got an
// empty answer without the live-reload script, and never came back by itself.
TEST(ProxyInBrowser, APageLoadedWhileThePlatformIsUnreachableReloadsWhenAChangeArrives) {
  StorefrontSetup s;
  s.platform.injectFault("GET", "/", {.dropConnection = true});
  Serving serving(s.options);
  std::string why;
  auto browser = test::Browser::launch(s.scratch / "profile", why);
  if (!browser) GTEST_SKIP() << "Chromium cannot run here: " << why;
  browser->call("Page.enable");
  browser->call("Page.navigate", {{"url", "http://127.0.0.1:" + std::to_string(serving.server->port()) + "/"}});
  ASSERT_TRUE(browser->waitUntil("document.readyState === 'complete' && "
                                 "document.body.textContent.includes('could not be reached')"));

  s.platform.clearFaults();  // the platform is back
  // The page's stream may open a moment after it has loaded, and an event
  // sent before then reaches nobody: the change is sent until one arrives.
  bool reloaded = false;
  for (int attempt = 0; attempt < 20 && !reloaded; ++attempt) {
    serving.server->PushEvent(R"({"file":"sections/header.liquid","type":"liquid"})");
    reloaded = browser->waitUntil(loadedWith("rgb(10, 20, 30)"), 1s);
  }
  EXPECT_TRUE(reloaded);
}

TEST(ProxyInBrowser, WithoutSharedWorkersAPageKeepsAStreamOfItsOwn) {
  StorefrontSetup s;
  Serving serving(s.options);
  std::string why;
  auto browser = test::Browser::launch(s.scratch / "profile", why);
  if (!browser) GTEST_SKIP() << "Chromium cannot run here: " << why;
  browser->call("Page.enable");
  browser->call("Page.addScriptToEvaluateOnNewDocument", {{"source", "delete window.SharedWorker;"}});
  browser->call("Page.navigate", {{"url", "http://127.0.0.1:" + std::to_string(serving.server->port()) + "/"}});
  ASSERT_TRUE(browser->waitUntil(loadedWith("rgb(10, 20, 30)")));
  ASSERT_TRUE(browser->waitUntil("typeof SharedWorker === 'undefined'"));
  ASSERT_TRUE(setMarker(*browser, "kept"));

  serving.server->ShowSyncError("assets/theme.css", "upload failed (413): too large");
  EXPECT_TRUE(browser->waitUntil(kOverlayText + ".includes('upload failed (413): too large')"));
  test::writeFile(s.scratch / "theme/assets/theme.css", "#title { color: rgb(200, 0, 0); }");
  serving.server->ClearSyncError("assets/theme.css");
  serving.server->PushEvent(R"({"file":"assets/theme.css","type":"css"})");
  EXPECT_TRUE(browser->waitUntil(kTitleColor + " === 'rgb(200, 0, 0)' && document.querySelector('quorva-sync-errors') === null"));
  EXPECT_EQ(browser->evaluate("window.__marker"), "kept");
  serving.server->PushEvent(R"({"file":"sections/header.liquid","type":"liquid"})");
  EXPECT_TRUE(browser->waitUntil("window.__marker === undefined && " + loadedWith("rgb(200, 0, 0)")));
}

}  // namespace
}  // namespace quorva::proxy
