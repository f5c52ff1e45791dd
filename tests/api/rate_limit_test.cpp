// Waiting out the platform's rate limits: the Retry-After forms, the cap, the
// number of tries, and every kind of call going through the one wait.

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "api/retry_after.h"
#include "api_fixture.h"

namespace quorva::api::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

// A fixed instant at 10:00:00 in system (UTC) time; date-form Retry-After values are measured
// against it.
const auto kNow = std::chrono::sys_days{std::chrono::year{2026} / 1 / 15} + std::chrono::hours(10);

TEST(RetryAfterDelay, ReadsSecondsAndTheThreeDateForms) {
  struct Case {
    std::string name;
    std::string value;
    std::optional<std::chrono::seconds> want;
  };
  // A plain number is a count of seconds; twenty digits stop at 999,999,999 instead of
  // overflowing. Dates count from kNow: 10:00:07 GMT on the same day gives 7, 10:01:00 in the
  // two-digit-year form gives 60, and 10:00 the next day gives 86400. A past date gives 0.
  // Negatives, fractions, a zone other than GMT, impossible days or hours, and trailing text all
  // give nullopt.
  const std::vector<Case> cases = {
      {"seconds", "3", std::chrono::seconds(3)},
      {"zero", "0", std::chrono::seconds(0)},
      {"large", "86400", std::chrono::seconds(86400)},
      {"too many digits stays large", "99999999999999999999", std::chrono::seconds(999'999'999)},
      {"IMF-fixdate", "Thu, 15 Jan 2026 10:00:07 GMT", std::chrono::seconds(7)},
      {"RFC 850", "Thursday, 15-Jan-26 10:01:00 GMT", std::chrono::seconds(60)},
      {"asctime", "Thu Jan 15 10:00:02 2026", std::chrono::seconds(2)},
      {"asctime, two-digit day", "Fri Jan 16 10:00:00 2026", std::chrono::seconds(86400)},
      {"a past date is no wait", "Wed, 14 Jan 2026 10:00:00 GMT", std::chrono::seconds(0)},
      {"empty", "", std::nullopt},
      {"negative", "-1", std::nullopt},
      {"fraction", "1.5", std::nullopt},
      {"not GMT", "Thu, 15 Jan 2026 10:00:07 UTC", std::nullopt},
      {"no such day", "Thu, 31 Feb 2026 10:00:07 GMT", std::nullopt},
      {"hour out of range", "Thu, 15 Jan 2026 24:00:07 GMT", std::nullopt},
      {"trailing text", "Thu, 15 Jan 2026 10:00:07 GMT x", std::nullopt},
      {"words", "later", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(retryAfterDelay(c.value, kNow), c.want);
  }
}

// Adds a scratch directory holding "a.css" with the content "body{}" as the file to upload.
class RateLimit : public ApiTest {
 protected:
  void SetUp() override {
    ApiTest::SetUp();
    dir = fs::temp_directory_path() / ("quorva-rate-limit-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
    std::ofstream(dir / "a.css", std::ios::binary) << "body{}";
  }
  void TearDown() override { fs::remove_all(dir); }

  // A client whose waits are recorded, reading dates against kNow.
  Client pacedClient() {
    // A client with a 10-second timeout whose clock always reads kNow, so date forms give fixed
    // waits. Each announced wait is stored under mu, because it can come from another thread (see
    // OtherRequestsHoldBackWhileOneWaits).
    return Client(platform.url(), kToken, 10s,
                  {.announce =
                       [this](std::chrono::seconds s) {
                         std::lock_guard lock(mu);
                         waits.push_back(s.count());
                       },
                   .now = [] { return kNow; }});
  }
  // Returns a copy taken under the lock, so the caller can read it while requests run on another
  // thread.
  std::vector<long long> announced() {
    std::lock_guard lock(mu);
    return waits;
  }
  // A JSON error body answered "times" times; -1 makes it answer every request, as the case with
  // six requests shows. The Retry-After header is left out when the value is empty.
  static fake::Fault slowDown(int status, std::string retryAfter, int times) {
    fake::Fault f{.status = status, .body = R"({"error":"slow down"})", .times = times};
    if (!retryAfter.empty()) f.headers.emplace_back("Retry-After", std::move(retryAfter));
    return f;
  }
  std::string filesPath() const { return "/api/developer/stores/" + store.id + "/files"; }

  fs::path dir;
  std::mutex mu;
  std::vector<long long> waits;
};

// Every kind of call retries after a wait the platform asked for, and
// succeeds once it answers.
TEST_F(RateLimit, EveryKindOfCallWaitsAndRetries) {
  // The file must exist on the fake so that, after its retries, the download and the delete can
  // succeed.
  platform.putFile(store.id, "a.css", "x");
  struct Case {
    std::string name;
    std::string method, path;
    std::function<bool(const Client&)> call;
  };
  const std::vector<Case> cases = {
      {"upload", "PUT", filesPath(),
       [&](const Client& c) { return c.UploadFile(store.id, "a.css", dir / "a.css").has_value(); }},
      {"download", "GET", filesPath() + "/a.css",
       [&](const Client& c) { return c.DownloadFile(store.id, "a.css").has_value(); }},
      {"listing", "GET", filesPath(), [&](const Client& c) { return c.ListFiles(store.id).has_value(); }},
      {"JSON call", "POST", "/api/developer/stores/" + store.id + "/invalidate-cache",
       [&](const Client& c) { return c.InvalidateCache(store.id).has_value(); }},
      {"deletion", "DELETE", filesPath() + "/a.css",
       [&](const Client& c) { return c.DeleteFile(store.id, "a.css").has_value(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform.clearFaults();
    platform.clearLog();
    waits.clear();
    // One 429 and one 503, each answering once with "0": the third request reaches the real route,
    // which gives three requests and two announced waits of 0.
    platform.injectFault(c.method, c.path, slowDown(429, "0", 1));
    platform.injectFault(c.method, c.path, slowDown(503, "0", 1));
    EXPECT_TRUE(c.call(pacedClient()));
    EXPECT_EQ(platform.count(c.method, c.path), 3u);
    EXPECT_THAT(announced(), ElementsAre(0, 0));
  }
}

TEST_F(RateLimit, WaitsAsLongAsAskedInSecondsOrAsADate) {
  struct Case {
    std::string name;
    std::string retryAfter;
  };
  for (const auto& c : std::vector<Case>{{"seconds", "1"}, {"date", "Thu, 15 Jan 2026 10:00:01 GMT"}}) {
    SCOPED_TRACE(c.name);
    platform.clearFaults();
    waits.clear();
    platform.injectFault("PUT", filesPath(), slowDown(429, c.retryAfter, 1));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(pacedClient().UploadFile(store.id, "a.css", dir / "a.css").has_value());
    // The 1-second seconds form and a date one second after kNow both lead to a real sleep of at
    // least one second.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_THAT(announced(), ElementsAre(1));
  }
}

// What is not waited out fails as it always did, after one request: no
// Retry-After, a wait beyond the cap, a date or number that cannot be read,
// another status; and after five waits the sixth answer stands.
TEST_F(RateLimit, WhatIsNotWaitedOutFailsAsBefore) {
  struct Case {
    std::string name;
    fake::Fault fault;
    std::size_t requests;
    std::size_t waitsAnnounced;
  };
  // Waits over 60 seconds, whether given as a number (61) or as a date 61 seconds ahead, are not
  // waited out, so one request is made. With a fault that never ends, five waits are followed by a
  // sixth request whose answer is returned.
  const std::vector<Case> cases = {
      {"no Retry-After", slowDown(429, "", -1), 1, 0},
      {"more than 60 seconds", slowDown(429, "61", -1), 1, 0},
      {"a date more than 60 seconds ahead", slowDown(503, "Thu, 15 Jan 2026 10:01:01 GMT", -1), 1, 0},
      {"unreadable", slowDown(429, "soon", -1), 1, 0},
      {"another status", slowDown(500, "0", -1), 1, 0},
      {"five tries exhausted", slowDown(429, "0", -1), 6, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform.clearFaults();
    platform.clearLog();
    waits.clear();
    platform.injectFault("PUT", filesPath(), c.fault);
    auto sent = pacedClient().UploadFile(store.id, "a.css", dir / "a.css");
    ASSERT_FALSE(sent.has_value());
    // The last answer's status and raw body come through in the upload's usual failure format.
    EXPECT_EQ(sent.error().message, fmt::format("upload failed ({}): {}", c.fault.status, c.fault.body));
    EXPECT_EQ(platform.count("PUT", filesPath()), c.requests);
    EXPECT_EQ(announced().size(), c.waitsAnnounced);
  }
  // The JSON calls keep their own message for the last answer.
  platform.clearFaults();
  // The listing takes its message from the "error" member of the JSON body rather than quoting the
  // raw body.
  platform.injectFault("GET", filesPath(), slowDown(429, "61", -1));
  auto listed = pacedClient().ListFiles(store.id);
  ASSERT_FALSE(listed.has_value());
  EXPECT_EQ(listed.error().message, "slow down");
}

// While one request waits, no other request of the same client starts.
TEST_F(RateLimit, OtherRequestsHoldBackWhileOneWaits) {
  platform.injectFault("PUT", filesPath(), slowDown(429, "1", 1));
  const Client client = pacedClient();
  const auto start = std::chrono::steady_clock::now();
  std::thread first([&] { EXPECT_TRUE(client.UploadFile(store.id, "a.css", dir / "a.css").has_value()); });
  // The wait has begun once it was announced.
  while (announced().empty() && std::chrono::steady_clock::now() - start < 5s) std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(client.ListFiles(store.id).has_value());
  // Finishing no sooner than one second after start shows the listing was held until the wait
  // ended.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 1s) << "the listing started during the wait";
  first.join();
  // The held listing was sent once, not retried.
  EXPECT_EQ(platform.count("GET", filesPath()), 1u);
}

}  // namespace
}  // namespace quorva::api::test
