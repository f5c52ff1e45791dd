// The preview proxy over loopback: page forwarding and rewriting against the
// fake platform's storefront, local assets from a real theme directory, the
// live-reload streams, restarts, and upstreams that misbehave.

#include "proxy/server.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <random>
#include <regex>
#include <set>
#include <thread>

#include "fake_platform/fake_platform.h"
#include "fake_platform/storefront_kit.h"
#include "proxy/gzip.h"
#include "proxy/request_head.h"
#include "proxy/rewrite.h"
#include "support/loopback.h"
#include "support/scratch.h"

namespace quorva::proxy {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
namespace sf = fake::storefront;

// What the server printed, line by line.
struct Lines {
  // Guards both vectors, because the server calls the sinks from its own threads while the test
  // reads them.
  std::mutex mutex;
  std::vector<std::string> out, err;
  // The first callback takes standard-output lines and the second takes error lines, one entry per
  // call, so a test counts logged requests by counting entries.
  ServerOutput sink() {
    return {[this](std::string_view l) {
              std::lock_guard lock(mutex);
              out.emplace_back(l);
            },
            [this](std::string_view l) {
              std::lock_guard lock(mutex);
              err.emplace_back(l);
            }};
  }
  // Returns a copy taken under the lock, so a caller can inspect it while the server keeps
  // writing.
  std::vector<std::string> outLines() {
    std::lock_guard lock(mutex);
    return out;
  }
  std::vector<std::string> errLines() {
    std::lock_guard lock(mutex);
    return err;
  }
};

// A server serving on a thread of its own until stopped.
class Running {
 public:
  // New and Listen run before the serving thread starts, so the port is bound and port() is valid
  // once the constructor returns; either failure throws and fails the test where the object is
  // made.
  Running(ServerOptions options) {
    auto made = Server::New(std::move(options));
    if (!made) throw std::runtime_error(made.error().message);
    server = std::move(*made);
    auto listened = server->Listen();
    if (!listened) throw std::runtime_error(listened.error().message);
    // Start blocks until Stop is called, so it runs on a thread of its own.
    thread = std::thread([this] { result = server->Start(); });
  }
  ~Running() { stop(); }
  // The joinable check lets a test stop early and the destructor call this again without a second
  // Stop or join.
  void stop() {
    if (!thread.joinable()) return;
    server->Stop();
    thread.join();
  }
  // Taken from the server, so with port 0 in the options this is the port the system chose at
  // Listen.
  int port() const { return server->port(); }

  std::unique_ptr<Server> server;
  std::thread thread;
  // Written by the serving thread when Start returns and read only after stop has joined that
  // thread.
  Result<void> result;
};

// A live-reload stream read over a raw socket, so the test decides when it closes.
class EventStream : public test::LoopbackStream {
 public:
  // The request goes out on connect; the test then reads the stream's bytes as they arrive.
  explicit EventStream(int port)
      : LoopbackStream(port,
                       "GET /__quorva/live-reload HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n\r\n") {}
};

// Every stream gets this greeting first, and tests wait for it before pushing so their events are
// known to reach that stream.
const std::string kConnected = "event: connected\ndata: {\"status\":\"ok\"}\n\n";

std::string hostOf(const std::string& storeURL) {
  std::string host = storeURL;
  if (auto scheme = host.find("://"); scheme != std::string::npos) host.erase(0, scheme + 3);
  return host.substr(0, host.find('/'));
}

class ProxyServerTest : public ::testing::Test {
 protected:
  // Besides two ordinary assets, the theme holds one with an unknown extension, one with two dots
  // inside its name, and a file outside assets; the asset tests use these for the content type and
  // for refusals.
  void SetUp() override {
    store = platform.addStore({.name = "Demo"});
    fake::addStorefrontPages(platform, store.id);
    platform.start();
    test::writeFile(theme / "assets/css/theme.css", "body{color:red}");
    test::writeFile(theme / "assets/logo.png", fake::storefrontImage());
    test::writeFile(theme / "assets/data.unknownext", "x");
    test::writeFile(theme / "assets/x..y.css", "sneaky");
    test::writeFile(theme / "secret.txt", "SECRET");
  }

  // Port 0 lets the system choose, and the restart test passes the old port instead. The /api
  // suffix on the backend URL is not carried into forwarded targets.
  ServerOptions options(int port = 0) {
    return {.backendURL = platform.url() + "/api",
            .storeHost = hostOf(store.storeURL),
            .port = port,
            .themeDir = theme.path().string(),
            .output = lines.sink()};
  }

  // Decompression is off so every test sees the bytes exactly as the proxy sent them, gzip
  // included.
  httplib::Client client(int port) {
    httplib::Client c("127.0.0.1", port);
    c.set_decompress(false);
    c.set_read_timeout(30s);
    return c;
  }

  // Throws when nothing was forwarded, so the test fails on that instead of reading past an empty
  // list.
  fake::RecordedRequest lastForwarded() {
    auto all = platform.requests();
    if (all.empty()) throw std::runtime_error("nothing forwarded");
    return all.back();
  }

  fake::FakePlatform platform;
  fake::Store store;
  test::ScratchDir theme;
  // Running objects live in test bodies and are destroyed before these members, so the sink's
  // callbacks never outlive lines.
  Lines lines;
};

TEST_F(ProxyServerTest, ForwardsAPageAndRewritesIt) {
  Running proxy(options());
  auto c = client(proxy.port());
  // The query, encoded slash included, must reach the platform exactly as it was sent.
  auto res = c.Get("/?q=1&b=%2F", {{"Cookie", "session=abc"}, {"Authorization", "Basic xyz"}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  std::string base = localAssetBase(proxy.port());
  // The expected page is built with the same helpers: assets are rewritten, then the script goes
  // before the last </body>. Content-Length must match this longer body.
  std::string want = rewriteAssetURLs(fake::storefrontHTML(), base);
  want.insert(want.rfind("</body>"), liveReloadScript());
  EXPECT_EQ(res->body, want);
  EXPECT_THAT(res->body, HasSubstr("href=\"" + base + "theme.css\""));
  EXPECT_EQ(res->get_header_value("Content-Length"), std::to_string(want.size()));
  EXPECT_EQ(res->get_header_value("Content-Type"), "text/html; charset=utf-8");

  auto sent = lastForwarded();
  EXPECT_EQ(sent.method, "GET");
  EXPECT_EQ(sent.rawTarget, "/?q=1&b=%2F");  // the base URL's /api is not prepended
  EXPECT_EQ(sent.header("Host"), hostOf(store.storeURL));
  EXPECT_EQ(sent.header("Cookie"), "session=abc");
  EXPECT_EQ(sent.header("Authorization"), "Basic xyz");  // the browser's own, nothing of ours
  EXPECT_EQ(sent.header("Accept-Encoding"), "identity");
  // The browser sent no forwarded-for value, so the client address alone is added.
  EXPECT_EQ(sent.header("X-Forwarded-For"), "127.0.0.1");

  auto out = lines.outLines();
  ASSERT_EQ(out.size(), 1u);
  // Exactly one log line is written per forwarded request: time of day, method, status, the path
  // without its query, and the duration in whole milliseconds.
  EXPECT_TRUE(std::regex_match(out[0], std::regex("• \\d\\d:\\d\\d:\\d\\d Request »    GET 200 / \\d+ms\n"))) << out[0];
  EXPECT_THAT(lines.errLines(), IsEmpty());
}

TEST_F(ProxyServerTest, PlacesTheScriptInEveryKindOfPage) {
  Running proxy(options());
  auto c = client(proxy.port());
  const std::string& script = liveReloadScript();
  // A page with no closing body tag gets the script appended; an upper-case page gets it before
  // </BODY>.
  auto noEnd = c.Get(sf::kNoBodyEndPage);
  ASSERT_TRUE(noEnd);
  EXPECT_EQ(noEnd->body, "<html><p>cut</p>" + script);
  auto upper = c.Get(sf::kUpperCasePage);
  ASSERT_TRUE(upper);
  EXPECT_EQ(upper->body, "<HTML><BODY><p>x</p>" + script + "</BODY></HTML>");
}

TEST_F(ProxyServerTest, GzipPagesAreRewrittenAndEncodedAgain) {
  Running proxy(options());
  auto c = client(proxy.port());
  // Encodings listed besides gzip are dropped, so the platform is asked for gzip alone. The page
  // is then unpacked, rewritten and packed again, with a Content-Length for the new bytes.
  auto res = c.Get(sf::kGzipPage, {{"Accept-Encoding", "gzip, deflate, br"}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("Content-Encoding"), "gzip");
  EXPECT_EQ(res->get_header_value("Content-Length"), std::to_string(res->body.size()));
  // The size differs from the platform's own gzip because the content underneath changed.
  EXPECT_NE(res->body.size(), fake::gzipForTest(fake::storefrontHTML()).size());
  // The gunzip output is capped at 1 MiB.
  auto plain = gunzip(res->body, 1 << 20);
  ASSERT_TRUE(plain.has_value()) << plain.error().message;
  EXPECT_THAT(*plain, HasSubstr(liveReloadScript() + "</body>"));
  EXPECT_THAT(*plain, HasSubstr(localAssetBase(proxy.port()) + "theme.css"));
  EXPECT_EQ(lastForwarded().header("Accept-Encoding"), "gzip");

  // A browser that takes br but not gzip is asked for nothing the rewrite cannot read.
  auto brOnly = c.Get(sf::kPlainPage, {{"Accept-Encoding", "br"}});
  ASSERT_TRUE(brOnly);
  EXPECT_EQ(lastForwarded().header("Accept-Encoding"), "identity");
  EXPECT_FALSE(brOnly->has_header("Content-Encoding"));
  EXPECT_THAT(brOnly->body, HasSubstr(liveReloadScript()));
  // gzip;q=0 counts as refusing gzip, so here too the platform is asked for identity.
  auto refused = c.Get(sf::kPlainPage, {{"Accept-Encoding", "gzip;q=0, br"}});
  ASSERT_TRUE(refused);
  EXPECT_EQ(lastForwarded().header("Accept-Encoding"), "identity");
}

TEST_F(ProxyServerTest, OtherResponsesPassThroughUnchanged) {
  Running proxy(options());
  auto c = client(proxy.port());
  // Non-HTML answers pass through unchanged: the CSS keeps its platform asset URLs and gets no
  // script.
  auto css = c.Get(sf::kStylesheet, {{"Accept-Encoding", "identity"}});
  ASSERT_TRUE(css);
  EXPECT_EQ(css->status, 200);
  EXPECT_EQ(css->get_header_value("Content-Type"), "text/css");
  EXPECT_THAT(css->body, HasSubstr("url(\"/cdn/shop/t/4/assets/bg.png\")"));
  EXPECT_THAT(css->body, Not(HasSubstr("<script>")));

  auto png = c.Get(sf::kImage);
  ASSERT_TRUE(png);
  EXPECT_EQ(png->body, fake::storefrontImage());
  EXPECT_EQ(png->get_header_value("Content-Type"), "image/png");

  auto moved = c.Get(sf::kRedirect);
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->status, 301);
  EXPECT_EQ(moved->get_header_value("Location"), "/new?from=old");
  // Both Set-Cookie fields arrive separately and in order, not merged into one.
  ASSERT_EQ(moved->get_header_value_count("Set-Cookie"), 2u);
  EXPECT_EQ(moved->get_header_value("Set-Cookie", 0), "a=1; Path=/");
  EXPECT_EQ(moved->get_header_value("Set-Cookie", 1), "b=2; Path=/; HttpOnly");
  EXPECT_EQ(moved->body, "moved");

  auto out = lines.outLines();
  // All three forwarded requests are logged, and the redirect's line shows its 301.
  ASSERT_EQ(out.size(), 3u);
  EXPECT_THAT(out[2], HasSubstr(" Request »    GET 301 /old "));
}

TEST_F(ProxyServerTest, HopByHopHeadersStayAndBodiesGo) {
  Running proxy(options());
  auto c = client(proxy.port());
  auto res = c.Post("/cart/add?id=7",
                    {{"Connection", "keep-alive, X-Private"},
                     {"X-Private", "1"},
                     {"Keep-Alive", "timeout=5"},
                     {"Upgrade", "h2c"},
                     {"X-Forwarded-For", "10.0.0.9"},
                     {"X-Kept", "yes"}},
                    "quantity=2", "application/x-www-form-urlencoded");
  ASSERT_TRUE(res);
  auto sent = lastForwarded();
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.target(), "/cart/add?id=7");
  EXPECT_EQ(sent.body, "quantity=2");
  EXPECT_EQ(sent.header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(sent.header("X-Kept"), "yes");
  // X-Private is dropped because the Connection field names it, along with Keep-Alive and Upgrade;
  // a field not named there, such as X-Kept, is forwarded.
  EXPECT_FALSE(sent.hasHeader("X-Private"));
  EXPECT_FALSE(sent.hasHeader("Keep-Alive"));
  EXPECT_FALSE(sent.hasHeader("Upgrade"));
  // REMOTE_ADDR is an entry the HTTP server library adds to each request it parses, and it must
  // not be forwarded as a header.
  EXPECT_FALSE(sent.hasHeader("REMOTE_ADDR"));
  // A forwarded-for value from the browser is kept, and the client address is appended after a
  // comma.
  EXPECT_EQ(sent.header("X-Forwarded-For"), "10.0.0.9, 127.0.0.1");
}

TEST_F(ProxyServerTest, ServesLocalAssetsAndNothingOutsideThem) {
  Running proxy(options());
  auto c = client(proxy.port());
  auto css = c.Get("/__local_assets/css/theme.css");
  ASSERT_TRUE(css);
  EXPECT_EQ(css->status, 200);
  EXPECT_EQ(css->body, "body{color:red}");
  EXPECT_EQ(css->get_header_value("Content-Type"), "text/css");
  // An unstamped asset is never cached, so each fetch reads the file afresh, as the edit below
  // shows.
  EXPECT_EQ(css->get_header_value("Cache-Control"), "no-cache, no-store, must-revalidate");
  EXPECT_EQ(css->get_header_value("X-Served-By"), "quorva-theme-dev");
  // Refetched for a change, under that change's stamp: kept, so one answer serves every tab.
  auto stamped = c.Get("/__local_assets/css/theme.css?_lr=1765970000000");
  ASSERT_TRUE(stamped);
  EXPECT_EQ(stamped->body, "body{color:red}");
  EXPECT_EQ(stamped->get_header_value("Cache-Control"), "private, max-age=60");
  auto png = c.Get("/__local_assets/logo.png");
  ASSERT_TRUE(png);
  EXPECT_EQ(png->body, fake::storefrontImage());
  EXPECT_EQ(png->get_header_value("Content-Type"), "image/png");
  // A file with an extension the server does not know goes out as octet-stream.
  auto other = c.Get("/__local_assets/data.unknownext");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->get_header_value("Content-Type"), "application/octet-stream");
  // An edit shows on the next request.
  test::writeFile(theme / "assets/css/theme.css", "body{color:blue}");
  EXPECT_EQ(c.Get("/__local_assets/css/theme.css")->body, "body{color:blue}");

  // Every form of escape tried here gives the same plain 404: percent-encoded dots and slashes,
  // backslashes, a NUL, double encoding, a directory and the bare prefix.
  const std::string refused[] = {
      "/__local_assets/",
      "/__local_assets/missing.css",
      "/__local_assets/x..y.css",
      "/__local_assets/css",
      "/__local_assets/../secret.txt",
      "/__local_assets/%2e%2e/secret.txt",
      "/__local_assets/%2e%2e%2fsecret.txt",
      "/__local_assets/css%2f..%2f..%2fsecret.txt",
      "/__local_assets/..%5csecret.txt",
      "/__local_assets/..\\secret.txt",
      "/__local_assets/css/theme.css%00.png",
      "/__local_assets/%00",
      "/__local_assets/%252e%252e/secret.txt",
  };
  for (const auto& path : refused) {
    SCOPED_TRACE(path);
    auto res = c.Get(path);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 404);
    EXPECT_EQ(res->body, "404 page not found\n");
  }
  // A 20000-byte path only has to fail with some 4xx or 5xx status and leak nothing.
  auto longPath = c.Get("/__local_assets/" + std::string(20000, 'a'));
  ASSERT_TRUE(longPath);
  EXPECT_GE(longPath->status, 400);
  EXPECT_THAT(longPath->body, Not(HasSubstr("SECRET")));
  EXPECT_EQ(c.Get("/__local_assets/css/theme.css")->status, 200);  // still serving
  // Local assets are answered without forwarding anything to the platform or logging a request
  // line.
  EXPECT_THAT(lines.outLines(), IsEmpty());
  EXPECT_THAT(platform.requests(), IsEmpty());
}

// The address of a platform that listened once and is gone: nothing answers there.
std::string unreachableURL() {
  // The platform is destroyed on return, so no listener is left on its port.
  fake::FakePlatform gone;
  gone.start();
  return "http://127.0.0.1:" + std::to_string(gone.port());
}

TEST_F(ProxyServerTest, UnreachablePlatformGives502) {
  auto opts = options();
  opts.backendURL = unreachableURL();
  Running proxy(opts);
  auto res = client(proxy.port()).Get("/products/shirt?x=1");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 502);
  // The failed forward gives an empty 502. The error goes to the error sink with date, time and a
  // proxy-error prefix, and the request line is still logged.
  EXPECT_EQ(res->body, "");
  auto err = lines.errLines();
  ASSERT_EQ(err.size(), 1u);
  EXPECT_TRUE(std::regex_match(err[0], std::regex("\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d http: proxy error: .+\n"))) << err[0];
  auto out = lines.outLines();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_THAT(out[0], HasSubstr(" Request »    GET 502 /products/shirt "));
}

TEST_F(ProxyServerTest, UnreachablePlatformAnswersAPageRequestWithAPageThatReloadsByItself) {
  auto opts = options();
  opts.backendURL = unreachableURL();
  Running proxy(opts);
  struct Case {
    std::string name;
    std::string method;
    std::string accept;
    bool page;
  };
  // Only a GET whose Accept admits HTML gets the error page; a wildcard fetch, a POST, and a
  // request giving HTML q=0 all get an empty body.
  const std::vector<Case> cases = {
      {"a tab loading a page", "GET", "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8", true},
      {"a script's fetch", "GET", "*/*", false},
      {"a form post", "POST", "text/html", false},
      {"html refused", "GET", "text/html;q=0, */*", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto cl = client(proxy.port());
    const httplib::Headers headers{{"Accept", c.accept}};
    auto res = c.method == "GET" ? cl.Get("/products/shirt", headers) : cl.Post("/cart/add", headers, "id=1", "application/x-www-form-urlencoded");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 502);
    if (c.page) {
      EXPECT_THAT(res->get_header_value("Content-Type"), testing::StartsWith("text/html"));
      EXPECT_THAT(res->body, HasSubstr("could not be reached"));
      // The error page carries the live-reload script before its closing body tag.
      EXPECT_THAT(res->body, HasSubstr(liveReloadScript() + "</body>"));
    } else {
      EXPECT_EQ(res->body, "");
    }
  }
  auto err = lines.errLines();
  // Each failed forward writes one error line, whether or not it got a page.
  EXPECT_EQ(err.size(), cases.size());
  for (const auto& line : err) EXPECT_THAT(line, HasSubstr(" http: proxy error: "));
}

TEST_F(ProxyServerTest, NewAndListenFailures) {
  // New refuses a URL that fails to parse before anything listens.
  auto bad = Server::New({.backendURL = "not a url", .port = 0});
  ASSERT_FALSE(bad.has_value());
  EXPECT_TRUE(bad.error().message.starts_with("invalid backend URL: ")) << bad.error().message;

  Running first(options());
  auto second = Server::New(options(first.port()));
  ASSERT_TRUE(second.has_value());
  // New does not bind but Listen does, so the clash with the first server shows only here, with
  // the bind error in this exact wording.
  auto listened = (*second)->Listen();
  ASSERT_FALSE(listened.has_value());
  EXPECT_EQ(listened.error().message,
            "listen tcp 127.0.0.1:" + std::to_string(first.port()) + ": bind: Address already in use");
  // Start after a failed Listen fails instead of serving.
  EXPECT_FALSE((*second)->Start().has_value());
}

TEST_F(ProxyServerTest, LiveReloadStreamGreetsAndCarriesEvents) {
  Running proxy(options());
  EventStream page(proxy.port());
  ASSERT_TRUE(page.waitFor(kConnected));
  const std::string& head = page.data();
  EXPECT_THAT(head, HasSubstr("HTTP/1.1 200 OK\r\n"));
  EXPECT_THAT(head, HasSubstr("Content-Type: text/event-stream\r\n"));
  EXPECT_THAT(head, HasSubstr("Cache-Control: no-cache\r\n"));
  EXPECT_THAT(head, HasSubstr("Connection: keep-alive\r\n"));
  EXPECT_THAT(head, HasSubstr("X-Accel-Buffering: no\r\n"));
  // The stream's head must carry Connection exactly once.
  EXPECT_EQ(page.count("Connection:"), 1u);

  // PushEvent sends its argument unchanged as the data of a file-change event.
  proxy.server->PushEvent(R"({"file":"assets/theme.css","type":"css"})");
  EXPECT_TRUE(page.waitFor("event: file-change\ndata: {\"file\":\"assets/theme.css\",\"type\":\"css\"}\n\n"));
  // Streams are not logged as requests.
  EXPECT_THAT(lines.outLines(), IsEmpty());
}

TEST_F(ProxyServerTest, EveryOpenPageIsToldOfEveryChange) {
  // Regression: with two tabs open, each change reached only one of them.
  Running proxy(options());
  EventStream one(proxy.port()), two(proxy.port());
  ASSERT_TRUE(one.waitFor(kConnected));
  ASSERT_TRUE(two.waitFor(kConnected));
  proxy.server->PushEvent("first");
  proxy.server->PushEvent("second");
  // Every open stream receives both events, in the order they were pushed.
  for (auto* page : {&one, &two}) {
    ASSERT_TRUE(page->waitFor("data: second\n"));
    EXPECT_LT(page->data().find("data: first\n"), page->data().find("data: second\n"));
  }
}

TEST_F(ProxyServerTest, EventsPushedWithNoPageOpenGoToTheNextOne) {
  Running proxy(options());
  for (int i = 0; i < 1000; ++i) proxy.server->PushEvent("e" + std::to_string(i));  // never blocks
  EventStream first(proxy.port());
  // With no stream open, at most 64 pushes are held: the first stream gets e0 to e63 after its
  // greeting and nothing from e64 on.
  ASSERT_TRUE(first.waitFor("data: e63\n"));
  // drain keeps reading a while, so an event arriving late would still be counted.
  first.drain(300ms);
  EXPECT_EQ(first.count("event: file-change"), 64u);
  EXPECT_EQ(first.count("data: e64\n"), 0u);
  EXPECT_LT(first.data().find(kConnected), first.data().find("data: e0\n"));
  // Held events go to one stream only, so a second stream gets just the greeting.
  EventStream second(proxy.port());
  ASSERT_TRUE(second.waitFor(kConnected));
  second.drain(300ms);
  EXPECT_EQ(second.count("event: file-change"), 0u);
}

TEST_F(ProxyServerTest, AFailedSyncStandsForEveryPageThatOpensUntilCleared) {
  Running proxy(options());
  EventStream open(proxy.port());
  ASSERT_TRUE(open.waitFor(kConnected));
  // A sync error reaches an open stream as a sync-error event, with the file and message as JSON.
  proxy.server->ShowSyncError("sections/a.liquid", "upload failed (422): bad");
  const std::string failed = "event: sync-error\ndata: {\"file\":\"sections/a.liquid\",\"message\":\"upload failed (422): bad\"}\n\n";
  EXPECT_TRUE(open.waitFor(failed));

  EventStream later(proxy.port());
  // A stream that opens later gets the same error replayed right after its greeting.
  ASSERT_TRUE(later.waitFor(failed));
  EXPECT_LT(later.data().find(kConnected), later.data().find(failed));

  proxy.server->ClearSyncError("sections/a.liquid");
  // Clearing twice sends one sync-cleared event per stream, not two.
  proxy.server->ClearSyncError("sections/a.liquid");
  const std::string cleared = "event: sync-cleared\ndata: {\"file\":\"sections/a.liquid\"}\n\n";
  for (auto* page : {&open, &later}) {
    ASSERT_TRUE(page->waitFor(cleared));
    page->drain(200ms);
    EXPECT_EQ(page->count(cleared), 1u);
  }
  // Once cleared, the error is no longer replayed to new streams.
  EventStream after(proxy.port());
  ASSERT_TRUE(after.waitFor(kConnected));
  after.drain(200ms);
  EXPECT_EQ(after.count("sync-error"), 0u);
}

TEST_F(ProxyServerTest, ALinkInAssetsServesOnlyWhatLiesInTheTheme) {
  test::ScratchDir elsewhere;
  const std::filesystem::path outside = elsewhere / "outside";
  test::writeFile(outside / "passwd", "SECRET");
  test::writeFile(theme / "snippets/shared.css", "body{color:green}");
  // Two links lead outside the theme, one to a file and one to a directory; the third leads to a
  // file elsewhere inside the theme but outside assets.
  std::filesystem::create_symlink(outside / "passwd", theme / "assets/passwd");
  std::filesystem::create_directory_symlink(outside, theme / "assets/dirlink");
  std::filesystem::create_symlink("../snippets/shared.css", theme / "assets/shared.css");
  Running proxy(options());
  auto c = client(proxy.port());
  // What a link resolves to decides the answer: a target outside the theme directory gives 404.
  for (const char* path : {"/__local_assets/passwd", "/__local_assets/dirlink/passwd"}) {
    SCOPED_TRACE(path);
    auto res = c.Get(path);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 404);
    EXPECT_THAT(res->body, Not(HasSubstr("SECRET")));
  }
  // A link resolving inside the theme is served even though its target is not under assets.
  auto shared = c.Get("/__local_assets/shared.css");
  ASSERT_TRUE(shared);
  EXPECT_EQ(shared->status, 200);
  EXPECT_EQ(shared->body, "body{color:green}");
}

// A page elsewhere that points its own name at this machine (DNS rebinding)
// must not read the preview, its assets or the live-reload stream through it.
TEST_F(ProxyServerTest, AnswersOnlyRequestsNamingThisMachine) {
  Running proxy(options());
  auto c = client(proxy.port());
  const std::string port = std::to_string(proxy.port());
  for (const std::string& path : std::vector<std::string>{"/", "/__local_assets/css/theme.css", "/__quorva/live-reload-worker.js"}) {
    // Both a foreign name on the right port and the loopback address on another port are refused
    // with 403.
    for (const std::string& host : std::vector<std::string>{"evil.example:" + port, "127.0.0.1:1"}) {
      SCOPED_TRACE(path + " " + host);
      auto res = c.Get(path, {{"Host", host}});
      ASSERT_TRUE(res);
      EXPECT_EQ(res->status, 403);
    }
  }
  auto stream = c.Get("/__quorva/live-reload", {{"Host", "evil.example:" + port}});
  ASSERT_TRUE(stream);
  EXPECT_EQ(stream->status, 403);
  // Refused requests never reach the platform.
  EXPECT_THAT(platform.requests(), IsEmpty());
  // localhost with the proxy's own port counts as naming this machine.
  auto own = c.Get("/__local_assets/css/theme.css", {{"Host", "localhost:" + port}});
  ASSERT_TRUE(own);
  EXPECT_EQ(own->status, 200);
}

TEST_F(ProxyServerTest, ServesTheSharedWorkerScriptItself) {
  Running proxy(options());
  auto c = client(proxy.port());
  // The proxy answers the worker script itself, without forwarding or logging it.
  auto res = c.Get(std::string(kLiveReloadWorkerPath));
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("Content-Type"), "text/javascript; charset=utf-8");
  EXPECT_EQ(res->body, liveReloadWorkerScript());
  EXPECT_THAT(platform.requests(), IsEmpty());
  EXPECT_THAT(lines.outLines(), IsEmpty());
}

TEST_F(ProxyServerTest, HundredsOfOpenStreamsDoNotStarvePages) {
  Running proxy(options());
  constexpr int kStreams = 120;
  std::vector<std::unique_ptr<EventStream>> pages;
  // 120 streams are held open for the whole test before any page is loaded.
  for (int i = 0; i < kStreams; ++i) pages.push_back(std::make_unique<EventStream>(proxy.port()));
  for (auto& p : pages) ASSERT_TRUE(p->waitFor(kConnected));

  std::atomic<int> ok{0};
  std::vector<std::thread> loaders;
  // 8 threads each load 10 pages and 10 assets, so all 160 requests must succeed while the streams
  // stay open.
  for (int i = 0; i < 8; ++i) {
    loaders.emplace_back([&] {
      auto c = client(proxy.port());
      for (int j = 0; j < 10; ++j) {
        auto res = c.Get(sf::kPlainPage);
        if (res && res->status == 200) ++ok;
        auto asset = c.Get("/__local_assets/css/theme.css");
        if (asset && asset->status == 200) ++ok;
      }
    });
  }
  for (auto& t : loaders) t.join();
  EXPECT_EQ(ok.load(), 160);
  proxy.server->PushEvent("all");
  // Every one of the 120 streams still gets the event after the loads.
  for (auto& p : pages) EXPECT_TRUE(p->waitFor("data: all\n"));
}

TEST_F(ProxyServerTest, APageThatGoesAwayLeavesTheOthersServed) {
  Running proxy(options());
  auto gone = std::make_unique<EventStream>(proxy.port());
  EventStream stays(proxy.port());
  ASSERT_TRUE(gone->waitFor(kConnected));
  ASSERT_TRUE(stays.waitFor(kConnected));
  // Resetting closes that stream's socket, and the pushes after it must still reach the other
  // stream.
  gone.reset();
  for (int i = 0; i < 5; ++i) proxy.server->PushEvent("after" + std::to_string(i));
  EXPECT_TRUE(stays.waitFor("data: after4\n"));
  auto res = client(proxy.port()).Get(sf::kPlainPage);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
}

TEST_F(ProxyServerTest, RestartsOnTheSamePortAtOnce) {
  auto first = std::make_unique<Running>(options());
  int port = first->port();
  EventStream page(port);
  ASSERT_TRUE(page.waitFor(kConnected));
  auto keptAlive = client(port);
  ASSERT_TRUE(keptAlive.Get(sf::kPlainPage));  // leaves a keep-alive connection open
  auto before = std::chrono::steady_clock::now();
  // Destroying the first server stops and joins it, and this must finish within 5 seconds even
  // with a stream and a keep-alive connection still open.
  first.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);

  // The same port binds again straight away, and new streams and pages are served on it.
  Running second(options(port));
  EXPECT_EQ(second.port(), port);
  EventStream again(port);
  EXPECT_TRUE(again.waitFor(kConnected));
  auto res = client(port).Get(sf::kPlainPage);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
}

// Pages past those held at once wait their turn; a stop ends the waiting ones
// too, rather than letting them start exchanges nobody will break off.
TEST_F(ProxyServerTest, PagesPastTheHeldOnesWaitTheirTurnAndAStopEndsThemAll) {
  constexpr int kPages = 40;
  // The platform delays every plain page by 200ms, so the 40 loads overlap.
  platform.injectFault("GET", sf::kPlainPage, {.delay = 200ms});
  {
    Running proxy(options());
    std::atomic<int> served{0};
    {
      // The jthreads join at the end of this block, so the count below sees every load finished.
      std::vector<std::jthread> loads;
      for (int i = 0; i < kPages; ++i) {
        loads.emplace_back([&] {
          auto res = client(proxy.port()).Get(sf::kPlainPage);
          if (res && res->status == 200 && res->body.find("EventSource") != std::string::npos) ++served;
        });
      }
    }
    EXPECT_EQ(served.load(), kPages);
    // More than one but at most 16 forwards were at the platform at once, so the loads past 16
    // waited and were then served.
    EXPECT_GT(platform.peakConcurrentRequests(), 1u);
    EXPECT_LE(platform.peakConcurrentRequests(), 16u);
  }

  platform.clearFaults();
  // A one-minute delay keeps 16 forwards held at the platform and the other 24 waiting at the
  // proxy.
  platform.injectFault("GET", sf::kPlainPage, {.delay = 1min});
  auto proxy = std::make_unique<Running>(options());
  std::atomic<int> ended{0};
  std::vector<std::jthread> loads;
  for (int i = 0; i < kPages; ++i) {
    loads.emplace_back([&, port = proxy->port()] {
      auto res = client(port).Get(sf::kPlainPage);
      // A load counts as ended when it gets either no answer or a 502.
      if (!res || res->status == 502) ++ended;
    });
  }
  // Wait up to 10 seconds for all 16 held forwards to arrive before stopping.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (platform.delayedRequests() < 16 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(platform.delayedRequests(), 16u);
  const auto before = std::chrono::steady_clock::now();
  // stop must end held and waiting loads alike within 10 seconds, not after a minute.
  proxy->stop();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 10s);
  // Clearing joins the load threads, so the count is final when it is checked.
  loads.clear();
  EXPECT_EQ(ended.load(), kPages);
}

// --- What a browser may send before it is answered.

// Reads `fd` until the server ends the connection or `limit` passes; true when it ended.
bool endsWithin(int fd, std::string& received, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    // No data before the deadline, or a failing poll, means the connection did not end in time.
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char buffer[65536];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    // recv returns 0 when the peer closes and a negative value on error, and both count as the
    // connection ending.
    if (n <= 0) return true;
    received.append(buffer, static_cast<std::size_t>(n));
  }
}

// A request for a local asset whose head holds `fields` fields in all (Host
// and Connection among them), each of about `fieldBytes` bytes.
std::string assetRequest(int fields, std::size_t fieldBytes = 10, std::string_view connection = "close") {
  std::string head = "GET /__local_assets/css/theme.css HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: " +
                     std::string(connection) + "\r\n";
  // Host and Connection are the first two fields, so the loop adds fields numbered from 2:
  // assetRequest(4) adds X-F2 and X-F3.
  for (int i = 2; i < fields; ++i) head += fmt::format("X-F{}: {}\r\n", i, std::string(fieldBytes, 'v'));
  return head + "\r\n";
}

// A connection to the proxy with `answered` requests answered on it and kept
// alive; -1 when one was not answered.
int keptAliveConnection(int port, int answered) {
  int fd = test::connectLoopback(port);
  for (int i = 0; i < answered && fd >= 0; ++i) {
    std::string answer;
    // Each round sends a keep-alive asset request with no extra fields, then reads until the
    // asset's content appears or a read waits 5 seconds.
    test::sendAll(fd, assetRequest(2, 0, "keep-alive"));
    while (answer.find("body{color:red}") == std::string::npos && test::receiveSome(fd, answer, 5s)) {
    }
    // A round not answered with 200 closes the socket and returns -1, which also ends the loop.
    if (test::parseReply(answer).status != 200) {
      ::close(fd);
      fd = -1;
    }
  }
  return fd;
}

std::size_t threadsOfThisProcess() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // The count follows the Threads: label in the Linux status file, and is 0 when the file or the
    // line is missing.
    if (line.starts_with("Threads:")) return std::stoul(line.substr(8));
  }
  return 0;
}

TEST_F(ProxyServerTest, HeadsPastTheLimitsAre431AndEndTheConnection) {
  struct Case {
    std::string name;
    std::string request;
    int want;
  };
  // The limits are tested from each side: exactly the allowed number of fields passes and one more
  // fails. The total size is tested both by one huge field and by 40 fields of about 2000 bytes
  // each.
  const std::vector<Case> cases = {
      {"fields at the limit", assetRequest(kMaxRequestHeaderFields, 600), 200},
      {"one field too many", assetRequest(kMaxRequestHeaderFields + 1), 431},
      {"a flood of fields", assetRequest(100'000, 0), 431},
      {"one field larger than a head may be",
       "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: " + std::string(kMaxRequestHeadBytes, 'c') + "\r\n\r\n", 431},
      {"fields larger than a head may be in all", assetRequest(40, 2000), 431},
  };
  Running proxy(options());
  for (const auto& c : cases) {
    // Each case runs as the first request of a connection and again as the second, after one
    // answered keep-alive request.
    for (bool second : {false, true}) {
      SCOPED_TRACE(c.name + (second ? ", second request of a connection" : ""));
      int fd = keptAliveConnection(proxy.port(), second ? 1 : 0);
      ASSERT_GE(fd, 0);
      test::sendAll(fd, c.request);
      std::string raw;
      EXPECT_TRUE(endsWithin(fd, raw, 5s));
      ::close(fd);
      auto reply = test::parseReply(raw);
      EXPECT_EQ(reply.status, c.want);
      // The connection must close after every answer, and the test also sees this as the socket
      // ending.
      EXPECT_EQ(reply.headers["connection"], "close");
    }
  }
  // Over-limit heads are never forwarded, including the Cookie case aimed at /.
  EXPECT_THAT(platform.requests(), IsEmpty());
  auto res = client(proxy.port()).Get(sf::kPlainPage);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
}

// A browser dripping a field now and then never reached the read timeout, so
// it held its connection for as long as it kept dripping.
TEST_F(ProxyServerTest, AHeadNotWholeInTimeEndsTheConnection) {
  auto settings = options();
  // A 300ms head deadline keeps the test short.
  settings.requestHeadDeadline = 300ms;
  Running proxy(std::move(settings));
  for (bool second : {false, true}) {
    SCOPED_TRACE(second ? "second request of a connection" : "first request");
    int fd = keptAliveConnection(proxy.port(), second ? 1 : 0);
    ASSERT_GE(fd, 0);
    const auto started = std::chrono::steady_clock::now();
    bool ended = false;
    std::string raw;
    test::sendAll(fd, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    while (!ended && std::chrono::steady_clock::now() - started < 5s) {
      // One field goes out about every 50ms, and the loop stops once sending fails or the server
      // closes.
      ended = !test::sendAll(fd, "X-Drip: 1\r\n") || endsWithin(fd, raw, 50ms);
    }
    const auto took = std::chrono::steady_clock::now() - started;
    ::close(fd);
    EXPECT_TRUE(ended);
    // The connection must end no sooner than the deadline, well before 3 seconds, and without
    // sending a single reply byte.
    EXPECT_GE(took, 300ms);
    EXPECT_LT(took, 3s);
    EXPECT_EQ(raw, "");
  }

  // The deadline runs from a request's first byte: a connection kept idle
  // longer than it is still served.
  int fd = keptAliveConnection(proxy.port(), 1);
  ASSERT_GE(fd, 0);
  std::this_thread::sleep_for(400ms);  // idle, past the head deadline and within the keep-alive
  std::string raw;
  // assetRequest says Connection: close, so the server ends the connection after answering, which
  // endsWithin waits for.
  test::sendAll(fd, assetRequest(2));
  EXPECT_TRUE(endsWithin(fd, raw, 5s));
  ::close(fd);
  EXPECT_EQ(test::parseReply(raw).status, 200);
}

// Each connection that had not sent its head held a serving thread, so
// enough slow ones took every thread and the pages waited.
TEST_F(ProxyServerTest, SlowHeadsHoldNoThreadAndStarveNoPage) {
  Running proxy(options());
  auto c = client(proxy.port());
  // The platform's threads are all there once it has answered.
  ASSERT_TRUE(c.Get(sf::kPlainPage));
  // The thread count is taken after the platform's serving threads exist, so any growth below
  // comes from the proxy.
  const std::size_t threadsBefore = threadsOfThisProcess();

  constexpr int kSlow = 200;
  std::vector<std::unique_ptr<test::LoopbackStream>> slow;
  for (int i = 0; i < kSlow; ++i) {
    // 200 connections each send a partial head and then one more field, leaving every head
    // unfinished.
    slow.push_back(std::make_unique<test::LoopbackStream>(proxy.port(), "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
  }
  for (auto& s : slow) test::sendAll(s->fd(), "X-Drip: 1\r\n");

  const auto started = std::chrono::steady_clock::now();
  auto res = client(proxy.port()).Get("/__local_assets/css/theme.css");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  // The asset must still be answered within 2 seconds, and the process may gain fewer than 20
  // threads, far fewer than one per slow connection.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
  EXPECT_LT(threadsOfThisProcess(), threadsBefore + 20);

  auto page = c.Get(sf::kPlainPage);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  // Only the two complete page loads were forwarded.
  EXPECT_THAT(platform.requests(), ::testing::SizeIs(2));
}

// A browser may send its next request before the answer to the last one.
TEST_F(ProxyServerTest, RequestsSentTogetherAreEachAnswered) {
  Running proxy(options());
  int fd = test::connectLoopback(proxy.port());
  ASSERT_GE(fd, 0);
  std::string raw;
  // Three requests go out in one write; the last says Connection: close, so the server closes
  // after answering all three.
  ASSERT_TRUE(test::sendAll(fd, assetRequest(2, 0, "keep-alive") + assetRequest(3, 5, "keep-alive") + assetRequest(2)));
  EXPECT_TRUE(endsWithin(fd, raw, 5s));
  ::close(fd);
  std::size_t answers = 0;
  // Counts status lines, since each answer starts with one.
  for (auto at = raw.find("HTTP/1.1 200 OK"); at != std::string::npos; at = raw.find("HTTP/1.1 200 OK", at + 1)) ++answers;
  EXPECT_EQ(answers, 3u);
}

// --- Upstreams that misbehave.

// A platform that takes the request and never answers held the page (and the
// tab) for the whole limit, then blamed an "unexpected EOF".
TEST_F(ProxyServerTest, APlatformThatSaysNothingEndsThePageAtTheSilenceLimit) {
  // An empty method makes the fault cover both the GET and the POST below, delaying the answer by
  // a minute.
  platform.injectFault("", sf::kPlainPage, {.delay = 1min});
  auto opts = options();
  // Silence past 300ms ends the wait.
  opts.platformSilenceLimit = 300ms;
  Running proxy(opts);
  auto c = client(proxy.port());
  for (const char* method : {"GET", "POST"}) {
    SCOPED_TRACE(method);
    const auto started = std::chrono::steady_clock::now();
    auto res = std::string_view(method) == "GET" ? c.Get(sf::kPlainPage, {{"Accept", "text/html"}})
                                                 : c.Post(sf::kPlainPage, "q=1", "application/x-www-form-urlencoded");
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 502);
    EXPECT_GE(took, 300ms);
    EXPECT_LT(took, 10s);
  }
  const auto err = lines.errLines();
  ASSERT_EQ(err.size(), 2u);
  for (const auto& line : err) {
    // The error names the limit as it was configured.
    EXPECT_THAT(line, HasSubstr(" http: proxy error: timed out waiting for the platform to answer: nothing came for 300ms\n"));
  }
  const auto out = lines.outLines();
  ASSERT_EQ(out.size(), 2u);
  EXPECT_THAT(out[0], HasSubstr(" Request »    GET 502 " + std::string(sf::kPlainPage) + " "));
  // The platform that speaks again is heard again.
  platform.clearFaults();
  EXPECT_EQ(c.Get(sf::kPlainPage)->status, 200);
}

TEST_F(ProxyServerTest, HtmlCutShortOrCorruptGives502) {
  // Three broken answers: a gzip header followed by bytes that are not deflate, a gzip stream cut
  // in half, and a plain HTML body that the platform cuts short.
  platform.setStorefrontPage(store.id, "/corrupt",
                             {.body = "\x1f\x8b\x08\x00 this is not deflate", .headers = {{"Content-Encoding", "gzip"}}});
  std::string gz = fake::gzipForTest(fake::storefrontHTML());
  platform.setStorefrontPage(store.id, "/cut-gzip",
                             {.body = gz.substr(0, gz.size() / 2), .headers = {{"Content-Encoding", "gzip"}}});
  platform.injectFault("GET", "/reset", {.status = 200, .body = std::string(100000, 'x'), .contentType = "text/html",
                                          .truncateBody = true});
  Running proxy(options());
  auto c = client(proxy.port());
  for (const char* path : {"/corrupt", "/cut-gzip", "/reset"}) {
    SCOPED_TRACE(path);
    auto res = c.Get(path, {{"Accept-Encoding", "gzip"}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 502);
    // A broken page gives an empty 502 rather than a partly rewritten page.
    EXPECT_EQ(res->body, "");
  }
  auto err = lines.errLines();
  ASSERT_EQ(err.size(), 3u);
  // The first two errors come from gunzip; the message for the truncated plain body is not
  // checked.
  EXPECT_THAT(err[0], HasSubstr("http: proxy error: gzip: "));
  EXPECT_THAT(err[1], HasSubstr("http: proxy error: gzip: unexpected end of data"));
  EXPECT_EQ(c.Get(sf::kPlainPage)->status, 200);  // still serving
}

TEST_F(ProxyServerTest, OtherBodiesCutShortEndTheConnection) {
  // A 1 MiB script cut short by the platform is not HTML, so it is not rewritten.
  platform.injectFault("GET", "/big.js",
                       {.status = 200, .body = std::string(1 << 20, 'j'), .contentType = "text/javascript",
                        .truncateBody = true});
  Running proxy(options());
  auto c = client(proxy.port());
  auto res = c.Get("/big.js");
  // The browser must not take half a file for the whole: the connection ends early.
  EXPECT_FALSE(res && res->status == 200 && res->body.size() == (1u << 20));
  // The same client reconnects and is served.
  EXPECT_EQ(c.Get(sf::kPlainPage)->status, 200);
}

TEST_F(ProxyServerTest, HugePagesAndStreamsArriveWhole) {
  // About 40 MiB of HTML, each line holding a rewritable image URL.
  std::string huge = "<html><body>";
  while (huge.size() < (40u << 20)) huge += "<p><img src=\"/cdn/shop/t/4/assets/p.png?v=1\"></p>\n";
  huge += "</body></html>";
  platform.setStorefrontPage(store.id, "/huge", {.body = huge});
  platform.setStorefrontPage(store.id, "/video.mp4", {.contentType = "video/mp4", .body = std::string(30u << 20, 'v')});
  Running proxy(options());
  auto c = client(proxy.port());
  auto page = c.Get("/huge");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  // The whole page is rewritten: the script lands before its closing tags, and the first image
  // already points at the local base.
  EXPECT_TRUE(page->body.ends_with(liveReloadScript() + "</body></html>"));
  EXPECT_THAT(page->body.substr(0, 200), HasSubstr(localAssetBase(proxy.port()) + "p.png\""));
  auto video = c.Get("/video.mp4");
  ASSERT_TRUE(video);
  // A 30 MiB video arrives at full size.
  EXPECT_EQ(video->body.size(), 30u << 20);
}

// Regression: a file past what is gathered whole was fetched, dropped, and asked for again to stream it.
TEST_F(ProxyServerTest, ALargeFileIsAskedForOnceAndStreamed) {
  const std::string clip(4u << 20, 'v');
  platform.setStorefrontPage(store.id, "/clip.mp4", {.contentType = "video/mp4", .body = clip});
  Running proxy(options());
  // A 4 MiB file must be asked for once, keep its Content-Type and Content-Length, and arrive byte
  // for byte.
  auto res = client(proxy.port()).Get("/clip.mp4");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("Content-Type"), "video/mp4");
  EXPECT_EQ(res->get_header_value("Content-Length"), std::to_string(clip.size()));
  EXPECT_TRUE(res->body == clip);
  const auto asked = std::ranges::count_if(platform.requests(),
                                           [](const fake::RecordedRequest& r) { return r.path == "/clip.mp4"; });
  EXPECT_EQ(asked, 1);
}

TEST_F(ProxyServerTest, ReusesConnectionsToThePlatform) {
  httplib::Server upstream;
  std::mutex mutex;
  std::set<int> peers;
  // Each upstream request records the client port it came from, so one port for all five requests
  // means one connection was reused.
  upstream.Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
    {
      std::lock_guard lock(mutex);
      peers.insert(req.remote_port);
    }
    res.set_content("<p>page</p>", "text/html");
  });
  // The upstream is bound before it starts listening, and the loop below waits until it is
  // running, so the proxy's first request finds it.
  int port = upstream.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { upstream.listen_after_bind(); });
  while (!upstream.is_running()) std::this_thread::yield();
  {
    auto opts = options();
    opts.backendURL = "http://127.0.0.1:" + std::to_string(port);
    Running proxy(opts);
    auto c = client(proxy.port());
    for (int i = 0; i < 5; ++i) ASSERT_EQ(c.Get("/p" + std::to_string(i))->status, 200);
  }
  // The proxy was destroyed at the closing brace above, before the upstream stops.
  upstream.stop();
  serving.join();
  EXPECT_EQ(peers.size(), 1u);
}

// A platform that answers every connection with the same bytes, then closes.
class RawUpstream {
 public:
  explicit RawUpstream(std::string answer) : answer_(std::move(answer)) {
    thread_ = std::thread([this] {
      for (;;) {
        pollfd p{listener_.fd(), POLLIN, 0};
        // Polling 50ms at a time lets the destructor's flag end the loop soon after it is set.
        if (::poll(&p, 1, 50) <= 0) {
          if (done_) return;
          continue;
        }
        int conn = ::accept(listener_.fd(), nullptr, nullptr);
        if (conn < 0) continue;
        std::string request;
        // Reads up to the blank line that ends the head, then sends the fixed answer and closes,
        // so a body with no length ends with the connection.
        while (request.find("\r\n\r\n") == std::string::npos && test::receiveSome(conn, request, 10s)) {
        }
        test::sendAll(conn, answer_);
        ::close(conn);
      }
    });
  }
  // Setting the flag and joining ends the accept loop, but a connection already accepted is
  // finished first.
  ~RawUpstream() {
    done_ = true;
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(listener_.port()); }

 private:
  std::string answer_;
  // The listener is constructed before the constructor body starts the thread that polls it.
  test::HeldPort listener_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

TEST_F(ProxyServerTest, OddUpstreamAnswers) {
  struct Case {
    const char* name;
    std::string answer;
    int status;
    std::string body;  // expected; "*" for anything
  };
  // An HTML body with no length still gets the script, and a chunked body arrives whole; input
  // that is not HTTP, or no bytes at all, gives an empty 502.
  const Case cases[] = {
      {"no status text", "HTTP/1.1 200\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n\r\nok", 200, "ok"},
      {"no length, ends with the connection", "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n<p>x</p>", 200,
       "<p>x</p>" + liveReloadScript()},
      {"chunked", "HTTP/1.1 200 OK\r\nContent-Type: text/css\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
       200, "abc"},
      {"garbage", "this is not http\r\n\r\n", 502, ""},
      {"nothing at all", "", 502, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawUpstream upstream(c.answer);
    auto opts = options();
    opts.backendURL = upstream.url();
    Running proxy(opts);
    auto res = client(proxy.port()).Get("/x");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
    EXPECT_EQ(res->body, c.body);
    // An answer never carries both Transfer-Encoding and Content-Length.
    EXPECT_FALSE(res->has_header("Transfer-Encoding") && res->has_header("Content-Length"));
  }
}

// Regression: the server library compressed a streamed textual body for a
// gzip-accepting browser even when the platform had already encoded it.
TEST_F(ProxyServerTest, LargeEncodedBodiesStreamThroughEncodedOnce) {
  std::string css;
  // Seeded random class names stop the CSS from compressing so well that the gzip falls under 300
  // KiB.
  std::mt19937 random(7);
  while (css.size() < (1u << 20)) css += ".c" + std::to_string(random()) + "{color:#" + std::to_string(random() % 999) + "}\n";
  std::string packed = fake::gzipForTest(css);
  ASSERT_GT(packed.size(), 300u << 10);  // past what is fetched whole
  std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: text/css\r\nContent-Encoding: gzip\r\n"
                       "Transfer-Encoding: chunked\r\n\r\n";
  for (std::size_t at = 0; at < packed.size(); at += 65536) {
    std::string piece = packed.substr(at, 65536);
    char size[32];
    // Chunk sizes are written in hex, so a 65536-byte piece is announced as 10000.
    std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
    answer += size + piece + "\r\n";
  }
  answer += "0\r\n\r\n";
  RawUpstream upstream(answer);
  auto opts = options();
  opts.backendURL = upstream.url();
  Running proxy(opts);
  auto res = client(proxy.port()).Get("/big.css", {{"Accept-Encoding", "gzip, br"}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("Content-Encoding"), "gzip");
  // There is exactly one Content-Encoding, and one gunzip gives back the original CSS, so nothing
  // was encoded twice.
  EXPECT_EQ(res->get_header_value_count("Content-Encoding"), 1u);
  auto plain = gunzip(res->body, 4u << 20);
  ASSERT_TRUE(plain.has_value()) << plain.error().message;
  EXPECT_EQ(*plain, css);
}

// Regression: the server library compressed every textual answer of ours (a
// local stylesheet, the worker script, an error) and every streamed textual
// body for a browser that accepts Brotli, at Brotli's slowest setting: 24 ms
// for a 17 KB stylesheet, asked for again by every tab after each change.
TEST_F(ProxyServerTest, AnswersGoOutUncompressedToABrowserThatAcceptsBrotli) {
  // An empty stylesheet checks that a zero-length answer also goes out unencoded.
  test::writeFile(theme / "assets/empty.css", "");
  RawUpstream upstream("HTTP/1.1 200 OK\r\nContent-Type: text/css\r\nTransfer-Encoding: chunked\r\n\r\n"
                       "6\r\na{b:c}\r\n6\r\nd{e:f}\r\n0\r\n\r\n");
  auto opts = options();
  opts.backendURL = upstream.url();
  Running proxy(opts);
  struct Case {
    const char* path;
    int status;
    std::string body;
    std::string type;
  };
  const Case cases[] = {
      {"/__local_assets/css/theme.css", 200, "body{color:red}", "text/css"},
      {"/__local_assets/empty.css", 200, "", "text/css"},
      {"/__local_assets/missing.css", 404, "404 page not found\n", "text/plain; charset=utf-8"},
      {"/__quorva/live-reload-worker.js", 200, liveReloadWorkerScript(), "text/javascript; charset=utf-8"},
      {"/streamed.css", 200, "a{b:c}d{e:f}", "text/css"},
  };
  auto c = client(proxy.port());
  c.set_decompress(false);
  for (const auto& want : cases) {
    SCOPED_TRACE(want.path);
    auto res = c.Get(want.path, {{"Accept-Encoding", "gzip, deflate, br"}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, want.status);
    // With gzip, deflate and br all accepted, none of these answers is compressed, whether local,
    // generated, an error or streamed.
    EXPECT_FALSE(res->has_header("Content-Encoding"));
    EXPECT_EQ(res->body, want.body);
    EXPECT_EQ(res->get_header_value("Content-Type"), want.type);
  }
}

}  // namespace
}  // namespace quorva::proxy
