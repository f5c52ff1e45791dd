// The fake platform's own contract: strictness, authentication, faults,
// storefront pages and the browser authorisation page.

#include "fake_platform/fake_platform.h"

#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

namespace quorva::fake {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// Each test gets a platform that accepts the token "good" and holds one store, added before
// start() so its id, subdomain and storeURL are already filled in. The platform stops when the
// fixture is destroyed, so any stray request fails the test there.
class FakePlatformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform.acceptToken("good");
    store = platform.addStore({.name = "Shop One"});
    platform.start();
  }

  // Every call builds a new client, so each thread that calls it, as in
  // SlowRoutesDoNotHoldUpOthers, gets its own connection.
  httplib::Client http() const {
    httplib::Client c("127.0.0.1", platform.port());
    c.set_read_timeout(10s);
    return c;
  }

  httplib::Headers auth(const std::string& token = "good") const { return {{"Authorization", "Bearer " + token}}; }

  FakePlatform platform;
  Store store;
};

enum class Say { nothing, allowUnexpected, expectNone };

// A test in miniature: one GET with an accepted token, a cleared log, and the platform stopping at the end.
void getOnce(Say say, const char* path) {
  // The platform is local, so stop() runs when this function returns. That stop is inside
  // EXPECT_NONFATAL_FAILURE, which captures the failure it reports.
  FakePlatform platform;
  platform.acceptToken("good");
  if (say == Say::allowUnexpected) platform.allowUnexpectedRequests();
  if (say == Say::expectNone) platform.expectNoRequests();
  platform.start();
  httplib::Client c("127.0.0.1", platform.port());
  ASSERT_TRUE(c.Get(path, {{"Authorization", "Bearer good"}}));
  // Clearing the log does not prevent the report. Stray requests are counted since the last stop,
  // not read from the log.
  platform.clearLog();
}

TEST(FakePlatformStrictness, AStrayRequestFailsTheTestUnlessItSaysOtherwise) {
  // The report shows the full target, query included, and the status the platform answered.
  EXPECT_NONFATAL_FAILURE(getOnce(Say::nothing, "/api/developer/nothing?x=1"),
                          "1 request(s) no route serves:\n  GET /api/developer/nothing?x=1 (answered 404)");
  getOnce(Say::allowUnexpected, "/api/developer/nothing");
  // A served route with no strictness call passes quietly. After expectNoRequests() the same
  // request fails.
  getOnce(Say::nothing, "/api/developer/stores");
  EXPECT_NONFATAL_FAILURE(getOnce(Say::expectNone, "/api/developer/stores"),
                          "the test expects no request, but 1 arrived:\n  GET /api/developer/stores (answered 200)");
}

// allowUnexpectedRequests() is called before any request, so the fixture's stop does not fail this
// test.
TEST_F(FakePlatformTest, UnknownRoutesAreAnswered404AndRecordedAsUnexpected) {
  platform.allowUnexpectedRequests();
  auto c = http();
  auto res = c.Get("/api/developer/nothing", auth());
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 404);
  // The path exists but nothing serves PATCH on it, so the request still counts as unexpected.
  res = c.Patch("/api/developer/stores", auth(), "{}", "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 404);
  auto unexpected = platform.unexpectedRequests();
  ASSERT_THAT(unexpected, SizeIs(2));
  EXPECT_EQ(unexpected[0].path, "/api/developer/nothing");
  EXPECT_EQ(unexpected[1].method, "PATCH");
}

TEST_F(FakePlatformTest, ApiNeedsAnAcceptedBearerTokenButTheStarterDownloadDoesNot) {
  auto c = http();
  // Three cases get 401: no header, a token that was never accepted, and an accepted token without
  // the "Bearer " scheme.
  for (const auto& headers : {httplib::Headers{}, auth("bad"), httplib::Headers{{"Authorization", "good"}}}) {
    auto res = c.Get("/api/developer/stores", headers);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 401);
    EXPECT_EQ(res->body, R"({"error":"invalid or missing token"})");
  }
  platform.setSkeleton("PK-bytes");
  auto res = c.Get("/api/marketplace/themes/skeleton");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, "PK-bytes");
  EXPECT_THAT(platform.unexpectedRequests(), IsEmpty());
}

TEST_F(FakePlatformTest, FaultsApplyInOrderForTheirCountThenTheRouteAnswers) {
  // Trace for four GETs: the first matches the GET fault and gets 500, which uses up its single
  // time. The next two fall to the any-method prefix fault and get 418. The last reaches the route
  // and gets 200.
  platform.injectFault("GET", "/api/developer/stores", {.status = 500, .body = "one", .times = 1});
  platform.injectFault("", "/api/developer/*", {.status = 418, .body = "two", .times = 2});
  auto c = http();
  std::vector<int> statuses;
  for (int i = 0; i < 4; ++i) statuses.push_back(c.Get("/api/developer/stores", auth())->status);
  EXPECT_EQ(statuses, (std::vector<int>{500, 418, 418, 200}));
  auto log = platform.requests("GET", "/api/developer/stores");
  ASSERT_THAT(log, SizeIs(4));
  EXPECT_EQ(log[0].status, 500);
  EXPECT_EQ(log[3].status, 200);
}

TEST_F(FakePlatformTest, SlowRoutesDoNotHoldUpOthers) {
  constexpr std::size_t kSlow = 12;
  platform.injectFault("GET", "/api/developer/stores", {.delay = 60s});
  std::vector<std::jthread> slow;
  // StopFirst is declared after `slow`, so it is destroyed first. Its stop ends the 60 s delays
  // before the jthreads join; without it, each join would wait for its client's read timeout.
  struct StopFirst {
    FakePlatform& p;
    ~StopFirst() { p.stop(); }  // ends the delayed answers before the slow threads are joined
  } stopFirst{platform};
  for (std::size_t i = 0; i < kSlow; ++i) {
    slow.emplace_back([this] { (void)http().Get("/api/developer/stores", auth()); });
  }
  auto deadline = std::chrono::steady_clock::now() + 10s;
  // Polls for up to 10 s until all twelve requests are held by the delay fault. Then a thirteenth
  // request, to an unfaulted route, must still be answered.
  while (platform.delayedRequests() < kSlow && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_EQ(platform.delayedRequests(), kSlow);
  auto res = http().Get("/api/dashboard/me", auth());
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
}

TEST_F(FakePlatformTest, WaitForSeesRequestsFromOtherThreads) {
  std::jthread caller([this] { (void)http().Post("/api/developer/stores/" + store.id + "/invalidate-cache", auth(), "", ""); });
  // waitFor is polled on the test thread while the request arrives from another thread. The second
  // call shows that a timeout returns false.
  EXPECT_TRUE(platform.waitFor([](const std::vector<RecordedRequest>& log) { return log.size() == 1; }, 10s));
  EXPECT_FALSE(platform.waitFor([](const std::vector<RecordedRequest>& log) { return log.size() == 2; }, 10ms));
  // This reads the count right after the request shows up in the log. That only works if the
  // invalidation is counted by the time the request is logged.
  EXPECT_EQ(platform.cacheInvalidations(store.id), 1);
}

TEST_F(FakePlatformTest, StorefrontIsChosenByHostAndSentUnchanged) {
  platform.setStorefrontPage(store.id, "/gz", {.contentType = "text/html", .body = "\x1f\x8b-not-really",
                                               .headers = {{"Content-Encoding", "gzip"}}});
  auto c = http();
  // Without this, httplib would try to gunzip the fake gzip bytes. The body must arrive byte for
  // byte as set.
  c.set_decompress(false);
  httplib::Headers host = {{"Host", store.storeURL}, {"Accept-Encoding", "gzip, br"}};
  auto page = c.Get("/gz", host);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->get_header_value("Content-Encoding"), "gzip");
  EXPECT_EQ(page->body, "\x1f\x8b-not-really");

  // This store has no page for the path and no uploaded layout, so the built-in page answers.
  auto generated = c.Get("/products/shirt", {{"Host", store.storeURL}});
  ASSERT_TRUE(generated);
  EXPECT_EQ(generated->status, 200);
  EXPECT_THAT(generated->body, HasSubstr("/assets/theme.css"));

  // Once layout/theme.liquid is uploaded it is rendered for "/". Plain markup with no Liquid tags
  // comes back unchanged.
  platform.putFile(store.id, "layout/theme.liquid", "<html>uploaded</html>");
  EXPECT_EQ(c.Get("/", {{"Host", store.storeURL}})->body, "<html>uploaded</html>");

  platform.allowUnexpectedRequests();
  // A Host that matches no store gets 404 and is logged as unexpected, which was allowed above.
  auto stranger = c.Get("/", {{"Host", "elsewhere.example"}});
  ASSERT_TRUE(stranger);
  EXPECT_EQ(stranger->status, 404);
  EXPECT_THAT(platform.unexpectedRequests(), SizeIs(1));
}

TEST_F(FakePlatformTest, AuthorisationPageLinksTheCallbackWithAToken) {
  // The code is HTML-escaped into the page. The link carries the login token, which is "good" here
  // because no login token was set and "good" is the first accepted one.
  auto res = http().Get("/auth/cli/callback?port=53123&code=ABCD-<EF>");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_THAT(res->body, HasSubstr("ABCD-&lt;EF&gt;"));
  EXPECT_THAT(res->body, HasSubstr(R"(href="http://127.0.0.1:53123/callback?token=good")"));

  // 99999 is above the largest TCP port, so the request is refused with 400.
  auto bad = http().Get("/auth/cli/callback?port=99999&code=X");
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status, 400);
}

TEST_F(FakePlatformTest, StateOutlivesARestart) {
  int before = platform.port();
  platform.stop();
  // The server restarts on the same port. The store added before the first start is still served.
  platform.start(before);
  auto res = http().Get("/api/developer/stores/" + store.id, auth());
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_THAT(res->body, HasSubstr("Shop One"));
}

// The standalone program prints the environment the tool needs, serves the
// seeded demo with that token, and ends cleanly on an interrupt.
TEST(FakePlatformProgram, PrintsItsEnvironmentServesTheDemoAndStopsOnSignals) {
  for (int stopSignal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(stopSignal == SIGINT ? "SIGINT" : "SIGTERM");
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // In the child, stdout becomes the write end of the pipe. _exit(127) ends it if exec fails,
      // so it never runs the parent's test code.
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      execl(QUORVA_FAKE_PLATFORM_BIN, QUORVA_FAKE_PLATFORM_BIN, "--port", "0", static_cast<char*>(nullptr));
      _exit(127);
    }
    // The parent closes its write end, so fgets sees end of file if the child dies without
    // printing.
    close(out[1]);
    struct Reap {
      pid_t pid;
      ~Reap() {
        if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
          kill(pid, SIGKILL);
          waitpid(pid, nullptr, 0);
        }
      }
    } reap{pid};

    FILE* stream = fdopen(out[0], "r");
    ASSERT_NE(stream, nullptr);
    char line[512] = {};
    ASSERT_NE(std::fgets(line, sizeof line, stream), nullptr);  // the program prints it once it listens
    std::fclose(stream);
    std::string text = line;
    ASSERT_THAT(text, ::testing::MatchesRegex("QUORVA_API_URL=http://127\\.0\\.0\\.1:[0-9]+ QUORVA_TOKEN=qvt_[0-9a-f]{32}\n"));
    int port = std::stoi(text.substr(text.find("1:") + 2));
    // 13 is the length of "QUORVA_TOKEN=". pop_back then drops the newline that the regex
    // required.
    std::string token = text.substr(text.find("QUORVA_TOKEN=") + 13);
    token.pop_back();

    httplib::Client c("127.0.0.1", port);
    auto stores = c.Get("/api/developer/stores", {{"Authorization", "Bearer " + token}});
    ASSERT_TRUE(stores);
    EXPECT_EQ(stores->status, 200);
    EXPECT_THAT(stores->body, HasSubstr("\"subdomain\":\"demo-store\""));
    auto starter = c.Get("/api/marketplace/themes/skeleton");
    ASSERT_TRUE(starter);
    EXPECT_EQ(starter->status, 200);
    EXPECT_EQ(starter->body.substr(0, 2), "PK");

    ASSERT_EQ(kill(pid, stopSignal), 0);
    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + 20s;
    pid_t done = 0;
    while ((done = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(done, pid) << "the program did not stop";
    reap.pid = 0;
    // The program must exit on its own with status 0, not be killed by the signal.
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

TEST(ZipArchive, IsReadableByUnzip) {
  std::string zip = zipArchive({{"dir/", ""}, {"dir/a.txt", "hello"}, {"b.json", "{}"}});
  std::string path = ::testing::TempDir() + "fake-platform-zip-test.zip";
  {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(zip.data(), 1, zip.size(), f);
    std::fclose(f);
  }
  // `unzip -tq` tests the archive's integrity, and std::system returns 0 only when it succeeds.
  // This needs unzip on the PATH.
  EXPECT_EQ(std::system(("unzip -tq " + path + " > /dev/null").c_str()), 0);
  std::remove(path.c_str());
}

}  // namespace
}  // namespace quorva::fake
