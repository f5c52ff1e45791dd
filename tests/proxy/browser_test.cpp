// The live-reload loop in a real browser: a storefront page loaded through
// the proxy refreshes its stylesheets on a css change without reloading,
// reloads on any other change, and reconnects after the server restarts.

#include <gtest/gtest.h>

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
  explicit Serving(ServerOptions options) {
    auto made = Server::New(std::move(options));
    if (!made) throw std::runtime_error(made.error().message);
    server = std::move(*made);
    if (auto listened = server->Listen(); !listened) throw std::runtime_error(listened.error().message);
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

}  // namespace
}  // namespace quorva::proxy
