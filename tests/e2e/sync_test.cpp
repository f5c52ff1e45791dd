// Sync as a user runs it: rate limits waited out by the binary, `theme dev`
// meeting a 429 mid-session, and `theme dev --only-changed` over a record.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <ctime>
#include <string>

#include "e2e_fixture.h"

namespace quorva {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

class SyncE2E : public testkit::BinaryTest {
 protected:
  void SetUp() override {
    store = startLoggedInToOneStore();
    testkit::writeCleanTheme(theme());
  }
  fs::path theme() const { return dir / "theme"; }
  std::string files() const { return "/api/developer/stores/" + store.id + "/files"; }
  static fake::Fault slowDown(std::string retryAfter, int times) {
    return {.status = 429, .body = "slow down", .headers = {{"Retry-After", std::move(retryAfter)}}, .times = times};
  }
  std::unique_ptr<testkit::Process> dev(std::vector<std::string> extra = {}) const {
    std::vector<std::string> args{"theme", "dev", "--no-open", "--port", std::to_string(testkit::freePort())};
    args.insert(args.end(), extra.begin(), extra.end());
    return std::make_unique<testkit::Process>(testkit::binaryPath(), args, env({{"PATH", "/usr/bin:/bin"}}), theme());
  }

  fake::Store store;
};

// An HTTP date `ahead` from now, as the platform would send it.
std::string httpDate(std::chrono::seconds ahead) {
  const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() + ahead);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[64];
  std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return text;
}

TEST_F(SyncE2E, PushWaitsOutRetryAfterInSecondsAndAsADate) {
  for (bool asDate : {false, true}) {
    // The date is taken just before the push: whole seconds, two or three ahead.
    const std::string retryAfter = asDate ? httpDate(3s) : "1";
    SCOPED_TRACE(retryAfter);
    platform.clearFaults();
    platform.clearLog();
    platform.injectFault("PUT", files(), slowDown(retryAfter, 1));
    const auto start = std::chrono::steady_clock::now();
    auto r = quorvaIn(theme(), {"theme", "push"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_GE(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_THAT(r.err, testing::MatchesRegex(asDate ? "  waiting [23]s: the platform asked to slow down\n"
                                                    : "  waiting 1s: the platform asked to slow down\n"));
    EXPECT_THAT(r.out, HasSubstr("files pushed. Cache invalidated."));
  }
}

TEST_F(SyncE2E, PushFailsAsBeforeWhenTheWaitIsTooLongOrUnsaid) {
  for (const std::string& retryAfter : {std::string("61"), std::string()}) {
    SCOPED_TRACE(retryAfter);
    platform.clearFaults();
    fake::Fault fault = slowDown(retryAfter, -1);
    if (retryAfter.empty()) fault.headers.clear();
    platform.injectFault("PUT", files(), fault);
    auto r = quorvaIn(theme(), {"theme", "push"});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.out, HasSubstr("upload failed (429): slow down"));
    EXPECT_THAT(r.err, Not(HasSubstr("waiting")));
  }
}

// The initial sync's parallel uploads and a saved file's upload each meet a
// 429: they wait, say so once per wait, and arrive.
TEST_F(SyncE2E, ThemeDevUploadsWaitOutRateLimits) {
  platform.injectFault("PUT", files(), slowDown("1", 3));
  auto session = dev();
  ASSERT_TRUE(session->waitForOut("  ✓ Watching for changes...", 30s)) << session->out() << session->err();
  EXPECT_THAT(session->out(), HasSubstr("✓ Initial sync: "));
  EXPECT_THAT(session->out(), Not(HasSubstr("failed")));
  EXPECT_THAT(session->err(), HasSubstr("  waiting 1s: the platform asked to slow down\n"));

  platform.injectFault("PUT", files(), slowDown("1", 1));
  const std::size_t waitsBefore = platform.count("PUT", files());
  ASSERT_TRUE(testkit::syncsAChange(*session, theme() / "assets/probe.css")) << session->out() << session->err();
  EXPECT_GE(platform.count("PUT", files()), waitsBefore + 2) << "the save's upload met the 429 and was sent again";
  const std::string err = session->err();
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 4) << err;
  session->signal(SIGINT);
  EXPECT_EQ(session->wait(), 0);
}

// With a record, `theme dev --only-changed` sends nothing of an unchanged
// theme, and keeps the record as the session sends changes.
TEST_F(SyncE2E, ThemeDevOnlyChangedStartsWithoutUploadsAndKeepsTheRecord) {
  ASSERT_EQ(quorvaIn(theme(), {"theme", "push", "--only-changed"}).status, 0);
  const auto total = platform.files(store.id).size();
  platform.clearLog();
  auto session = dev({"--only-changed"});
  ASSERT_TRUE(session->waitForOut("  ✓ Watching for changes...", 30s)) << session->out() << session->err();
  EXPECT_THAT(session->out(), HasSubstr(fmt::format("✓ Initial sync: 0 files pushed, {} unchanged", total)));
  EXPECT_EQ(platform.count("PUT", files()), 0u);
  EXPECT_EQ(platform.count("GET", files()), 1u);

  ASSERT_TRUE(testkit::syncsAChange(*session, theme() / "assets/probe.css")) << session->out() << session->err();
  session->signal(SIGINT);
  EXPECT_EQ(session->wait(), 0);

  // What the session sent is in the record: nothing to send, nothing to warn of.
  auto r = quorvaIn(theme(), {"theme", "push", "--only-changed"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_THAT(r.out, HasSubstr(fmt::format("Nothing to push: {} files unchanged.", total + 1)));
}

// A plain session keeps the record as a push does, without a request more.
TEST_F(SyncE2E, ThemeDevKeepsTheRecordWithoutTheFlag) {
  auto session = dev();
  ASSERT_TRUE(session->waitForOut("  ✓ Watching for changes...", 30s)) << session->out() << session->err();
  EXPECT_EQ(platform.count("GET", files()), 0u);
  ASSERT_TRUE(testkit::syncsAChange(*session, theme() / "assets/probe.css")) << session->out() << session->err();
  session->signal(SIGINT);
  EXPECT_EQ(session->wait(), 0);

  const auto total = platform.files(store.id).size();
  auto r = quorvaIn(theme(), {"theme", "push", "--only-changed"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_THAT(r.out, HasSubstr(fmt::format("Nothing to push: {} files unchanged.", total)));
}

// Files changed on the store since the record are named before the session
// sends them over, one line each, as a push names them.
TEST_F(SyncE2E, ThemeDevOnlyChangedWarnsOfWorkOnTheStoreItOverwrites) {
  ASSERT_EQ(quorvaIn(theme(), {"theme", "push", "--only-changed"}).status, 0);
  const auto total = platform.files(store.id).size();
  platform.putFile(store.id, "layout/theme.liquid", "edited online, at another size");
  platform.putFile(store.id, "snippets/online.liquid", "made online");
  auto session = dev({"--only-changed"});
  ASSERT_TRUE(session->waitForOut("  ✓ Watching for changes...", 30s)) << session->out() << session->err();
  // The warning went out first, but the two streams are read apart: wait for it, then pin it exactly.
  const std::string warning = "⚠ layout/theme.liquid changed on the store since your last sync and will be overwritten\n";
  ASSERT_TRUE(session->waitForErr(warning, 10s)) << session->err();
  EXPECT_EQ(session->err(), warning);
  EXPECT_THAT(session->out(), HasSubstr(fmt::format("✓ Initial sync: 1 files pushed, {} unchanged", total - 1)));
  EXPECT_EQ(platform.file(store.id, "layout/theme.liquid"), testkit::readFile(theme() / "layout/theme.liquid"));
  // Once a change has synced, the session (not the default action) takes the stop signal.
  ASSERT_TRUE(testkit::syncsAChange(*session, theme() / "assets/probe.css")) << session->out() << session->err();
  session->signal(SIGINT);
  EXPECT_EQ(session->wait(), 0);
}

}  // namespace
}  // namespace quorva
