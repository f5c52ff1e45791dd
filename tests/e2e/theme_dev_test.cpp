// theme dev as a user runs it: the built binary left running against the
// fake platform, its output read through pipes as `| tee` would, stopped by
// the signals a terminal or a supervisor sends.

#include <signal.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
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
    store = startLoggedInToOneStore();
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
  template <class Running>  // testkit::Process or testkit::TerminalProcess
  static bool syncsAChange(Running& dev, const fs::path& file) { return testkit::syncsAChange(dev, file); }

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

TEST_F(ThemeDevE2E, FilesWhoseSyncFailedReachTheStoreWhenThePlatformIsBackWithoutASave) {
  const std::string files = "/api/developer/stores/" + store.id + "/files";
  platform.injectFault("PUT", files, {.status = 503, .body = "down", .contentType = "text/plain", .times = 2});
  auto dev = start();
  ASSERT_TRUE(dev->waitForOut("\r  ✗ Initial sync: 11 files pushed, 2 failed\n")) << dev->out();
  // Nothing is saved: the retry timer sends the two again, as one batch.
  EXPECT_TRUE(dev->waitForOut(" Sync »    2 files synced in ", 15s)) << dev->out();
  EXPECT_EQ(platform.files(store.id).size(), 13u);
  EXPECT_EQ(platform.count("PUT", files), 15u);
  EXPECT_EQ(platform.count("POST", "/api/developer/stores/" + store.id + "/invalidate-cache"), 2u);
  dev->signal(SIGTERM);
  EXPECT_EQ(dev->wait(), 0);
  // Nothing left to name as not synced.
  EXPECT_THAT(dev->out(), EndsWith("ms\n\n  Shutting down...\n"));
  EXPECT_THAT(dev->out(), Not(HasSubstr("UPDATE ✗")));
  EXPECT_THAT(dev->err(), IsEmpty());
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

TEST_F(ThemeDevE2E, PollingSendsChangesWithoutAWordAboutFallingBack) {
  auto dev = start({"--poll=200ms"});
  ASSERT_TRUE(syncsAChange(*dev, theme() / "assets/polled.css")) << dev->out() << dev->err();
  fs::remove(theme() / "sections/footer.liquid");
  EXPECT_TRUE(dev->waitForOut("DELETE sections/footer.liquid", 10s)) << dev->out();
  EXPECT_THAT(dev->out(), Not(HasSubstr("⚠")));
  dev->signal(SIGTERM);
  EXPECT_EQ(dev->wait(), 0);
}

// The keys the box names, typed in a real terminal, with a stand-in opener on PATH.
class ThemeDevKeysE2E : public ThemeDevE2E {
 protected:
  void SetUp() override {
    ThemeDevE2E::SetUp();
    testkit::writeFile(dir / "bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + opened().string() + "'\n");
    fs::permissions(dir / "bin/xdg-open", fs::perms(0755));
  }
  fs::path opened() const { return dir / "opened"; }
  std::unique_ptr<testkit::TerminalProcess> startInTerminal(int onPort) const {
    return std::make_unique<testkit::TerminalProcess>(
        testkit::binaryPath(), std::vector<std::string>{"theme", "dev", "--no-open", "--port", std::to_string(onPort)},
        env({{"PATH", (dir / "bin").string() + ":/usr/bin:/bin"}}), theme());
  }
  // Whether the stand-in opener recorded exactly `urls` within a while.
  bool openerGot(const std::string& urls) const {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (fs::exists(opened()) && testkit::readFile(opened()) == urls) return true;
      std::this_thread::sleep_for(20ms);
    }
    return fs::exists(opened()) && testkit::readFile(opened()) == urls;
  }
};

TEST_F(ThemeDevKeysE2E, PAndEOpenWhatTheBoxSaysOtherKeysDoNothingAndEveryEndingPutsTheTerminalBack) {
  const std::string share = "https://" + store.storeURL + "?preview=dev";
  const std::string editor = "https://" + store.storeURL + "/admin/themes/editor";
  struct Case {
    std::string name;
    std::function<void(testkit::TerminalProcess&)> end;
    int status;
  };
  const std::vector<Case> cases = {
      {"Ctrl-C", [](testkit::TerminalProcess& dev) { dev.type("\x03"); }, 0},
      {"SIGTERM", [](testkit::TerminalProcess& dev) { dev.signal(SIGTERM); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(opened());
    auto dev = startInTerminal(port);
    const auto before = dev->mode();
    ASSERT_TRUE(before.echo && before.lineAtATime);
    // Once a change syncs the watcher runs, and the keys are read from just before it starts.
    ASSERT_TRUE(syncsAChange(*dev, theme() / "assets/probe.css")) << dev->out();
    EXPECT_EQ(dev->mode(), (testkit::TerminalProcess::Mode{.echo = false, .lineAtATime = false, .signalKeys = true}));

    dev->type("xq#");  // not keys of the box: no echo, no effect
    dev->type("p");
    ASSERT_TRUE(dev->waitForOut("  ✓ Opened the theme preview: " + share + "\r\n", 10s)) << dev->out();
    ASSERT_TRUE(openerGot(share + "\n"));
    dev->type("e");
    ASSERT_TRUE(dev->waitForOut("  ✓ Opened the theme editor: " + editor + "\r\n", 10s)) << dev->out();
    ASSERT_TRUE(openerGot(share + "\n" + editor + "\n"));

    c.end(*dev);
    EXPECT_EQ(dev->wait(), c.status) << dev->out();
    EXPECT_TRUE(dev->waitForOut("  Shutting down...\r\n", 5s)) << dev->out();
    EXPECT_EQ(dev->mode(), before);
    const std::string out = dev->out();
    EXPECT_THAT(out, Not(HasSubstr("xq#")));
    EXPECT_THAT(out, Not(HasSubstr("Could not open")));
  }
}

TEST_F(ThemeDevKeysE2E, AProxyErrorPutsTheTerminalBack) {
  test::HeldPort taken;
  auto dev = startInTerminal(taken.port());
  const auto before = dev->mode();
  EXPECT_EQ(dev->wait(), 1) << dev->out();
  EXPECT_THAT(dev->out(), HasSubstr("  ✗ Proxy error: "));
  EXPECT_EQ(dev->mode(), before);
}

TEST_F(ThemeDevKeysE2E, InTheBackgroundOfItsTerminalKeysAreLeftAloneAndTheRunGoesOn) {
  // A shell with job control starts the job in a process group of its own, as `theme dev &` would be.
  auto shell = std::make_unique<testkit::TerminalProcess>(
      "/bin/sh",
      std::vector<std::string>{"-c", "set -m; \"$0\" \"$@\" & echo \"job=$!\"; wait $!", testkit::binaryPath(),
                               "theme", "dev", "--no-open", "--port", std::to_string(port)},
      env({{"PATH", (dir / "bin").string() + ":/usr/bin:/bin"}}), theme());
  const auto before = shell->mode();
  ASSERT_TRUE(shell->waitForOut("job=", 10s));
  shell->type("p");  // the shell's to read, not the job's: a job that read it would be stopped (SIGTTIN)
  // Changing the terminal's mode from the background would have stopped the job (SIGTTOU): it syncs instead.
  ASSERT_TRUE(syncsAChange(*shell, theme() / "assets/probe.css")) << shell->out();
  EXPECT_EQ(shell->mode(), before);
  const std::string out = shell->out();
  const auto at = out.find("job=");
  const pid_t job = std::stoi(out.substr(at + 4));
  ::kill(job, SIGTERM);
  EXPECT_EQ(shell->wait(), 0) << shell->out();
  EXPECT_FALSE(fs::exists(opened()));
}

}  // namespace
}  // namespace quorva
