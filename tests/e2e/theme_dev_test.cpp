// theme dev as a user runs it: the built binary left running against the
// fake platform, its output read through pipes as `| tee` would, stopped by
// the signals a terminal or a supervisor sends.

#include <signal.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>

#include "e2e_fixture.h"

namespace quorva {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

class ThemeDevE2E : public testkit::BinaryTest {
 protected:
  void SetUp() override {
    platform.acceptToken("tok");
    store = platform.addStore({.name = "Demo", .subdomain = "demo"});
    platform.start();
    writeCredentials(R"({"token": "tok", "active_store": ")" + store.id + "\"}");
    testkit::writeCleanTheme(theme());
    testkit::writeFile(theme() / "layout/theme.liquid",
                       "<html><head>{{ 'theme.css' | asset_url | stylesheet_tag }}</head>"
                       "<body>{{ content_for_layout }}</body></html>");
    testkit::writeFile(theme() / "assets/theme.css", "body { color: red; }\n");
    port = testkit::freePort();
  }
  fs::path theme() const { return dir / "theme"; }
  std::unique_ptr<testkit::Process> start(std::vector<std::string> extra = {}) const {
    std::vector<std::string> args{"theme", "dev", "--no-open", "--port", std::to_string(port)};
    args.insert(args.end(), extra.begin(), extra.end());
    return std::make_unique<testkit::Process>(testkit::binaryPath(), args, env({{"PATH", "/usr/bin:/bin"}}), theme());
  }
  static bool syncsAChange(testkit::Process& dev, const fs::path& file) { return testkit::syncsAChange(dev, file); }

  // Whether the platform holds an upload back (a delay fault) within a while.
  bool heldUpload() const {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (platform.delayedRequests() == 0) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(10ms);
    }
    return true;
  }

  fake::Store store;
  int port = 0;
};

TEST_F(ThemeDevE2E, StopSignalsWhileServingShutDownWithStatusZero) {
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(strsignal(sig));
    auto dev = start();
    ASSERT_TRUE(syncsAChange(*dev, theme() / "assets/probe.css")) << dev->out() << dev->err();
    // Keys typed into the terminal are not read: nothing answers them.
    dev->writeInput("p\ne\n");
    const std::string before = dev->out();
    dev->signal(sig);
    EXPECT_EQ(dev->wait(), 0);
    EXPECT_EQ(dev->out(), before + "\n  Shutting down...\n");
    EXPECT_THAT(dev->err(), IsEmpty());
  }
}

TEST_F(ThemeDevE2E, AnInterruptDuringTheInitialSyncEndsTheProcessTheOrdinaryWay) {
  platform.injectFault("PUT", "/api/developer/stores/" + store.id + "/files", {.delay = 20s});
  auto dev = start();
  ASSERT_TRUE(dev->waitForOut("  Syncing files to dev store..."));
  ASSERT_TRUE(heldUpload());
  dev->signal(SIGINT);
  EXPECT_EQ(dev->wait(), 128 + SIGINT);
  EXPECT_THAT(dev->out(), Not(HasSubstr("Shutting down")));
}

TEST_F(ThemeDevE2E, EveryLineReachesAPipeAsItIsPrinted) {
  platform.injectFault("PUT", "/api/developer/stores/" + store.id + "/files", {.delay = 1500ms, .times = 1});
  auto dev = start();
  // The text without a line end has arrived while an upload is still held.
  ASSERT_TRUE(heldUpload());
  EXPECT_TRUE(dev->waitForOut("  Syncing files to dev store...", 1s));
  EXPECT_THAT(dev->out(), EndsWith("  Syncing files to dev store..."));
  ASSERT_TRUE(dev->waitForOut("\r  ✓ Initial sync: 13 files pushed              \n  ✓ Watching for changes...\n\n"));

  // A page through the proxy: its request line shows at once, and the asset
  // URLs point at this port.
  auto page = testkit::httpGet(port, "/collections/all?page=2");
  EXPECT_EQ(page.status, 200) << page.head;
  EXPECT_THAT(page.body, HasSubstr("href=\"http://127.0.0.1:" + std::to_string(port) + "/__local_assets/theme.css\""));
  EXPECT_TRUE(dev->waitForOut(" Request »    GET 200 /collections/all ", 5s)) << dev->out();

  // A change: its line shows while the process keeps running.
  ASSERT_TRUE(syncsAChange(*dev, theme() / "assets/theme.css"));
  dev->signal(SIGTERM);
  EXPECT_EQ(dev->wait(), 0);
}

TEST_F(ThemeDevE2E, NoDeleteLeavesRemoteFilesOfDeletedOnes) {
  auto dev = start({"--no-delete"});
  ASSERT_TRUE(syncsAChange(*dev, theme() / "assets/before.css"));  // the watcher is in place
  ASSERT_TRUE(platform.file(store.id, "sections/header.liquid"));
  fs::remove(theme() / "sections/header.liquid");
  // A later change's line means the removal before it was handled too.
  ASSERT_TRUE(syncsAChange(*dev, theme() / "assets/after.css"));
  EXPECT_THAT(dev->out(), Not(HasSubstr("header.liquid")));
  EXPECT_TRUE(platform.file(store.id, "sections/header.liquid"));
  EXPECT_EQ(platform.count("DELETE", "/api/developer/stores/" + store.id + "/files/sections/header.liquid"), 0u);
}

}  // namespace
}  // namespace quorva
