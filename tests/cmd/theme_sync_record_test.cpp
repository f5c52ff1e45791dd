// The sync record through push and pull, in-process against the fake
// platform: sending only what changed, dry runs, the unseen-work warnings and
// --safe, and records that cannot be trusted.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "api/client.h"
#include "fake_platform/fake_platform.h"
#include "support/scratch.h"
#include "support/sha256.h"
#include "sync/record.h"
#include "testkit/testkit.h"

namespace quorva::cmd {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::StartsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testkit::readFile;
using testkit::writeFile;

class SyncRecordCmd : public testing::Test {
 protected:
  void SetUp() override {
    platform.acceptToken("tok");
    store = platform.addStore({.id = "5a5a5a5a-1111-4111-8111-000000000002", .name = "Demo"});
    platform.addTheme(store.id, {.id = "7e7e7e7e-0000-4000-8000-000000000002", .name = "Wren", .role = "live"});
    platform.start();
    env.env["QUORVA_API_URL"] = platform.url();
    env.env["QUORVA_STORE"] = store.id;
    writeFile(env.home / ".quorva/config.json", R"({"token": "tok"})");
    writeFile(env.cwd / "a.liquid", "a");
    writeFile(env.cwd / "b.css", "b");
    writeFile(env.cwd / "theme.json", R"({"name": "Wren"})");
  }
  void TearDown() override { EXPECT_THAT(platform.unexpectedRequests(), IsEmpty()); }

  std::string files() const { return "/api/developer/stores/" + store.id + "/files"; }
  std::vector<std::string> calls() const {
    std::vector<std::string> out;
    for (const auto& r : platform.requests()) out.push_back(r.method + " " + r.target());
    return out;
  }
  fs::path recordFile() const { return sync::recordPath(env.cwd, store.id); }
  // A push that starts the record, then a clean log.
  void pushWithRecord() {
    auto r = env.run({"theme", "push", "--only-changed"});
    ASSERT_EQ(r.status, 0) << r.err;
    platform.clearLog();
  }

  fake::FakePlatform platform;
  fake::Store store;
  testkit::TestEnv env;
};

TEST_F(SyncRecordCmd, OnlyChangedStartsTheRecordThenSendsOnlyWhatChanged) {
  auto first = env.run({"theme", "push", "--only-changed"});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.err, "Note: no sync record for this store yet: every file counts as changed\n");
  EXPECT_THAT(first.out, HasSubstr("Pushing 3 files to dev store...\n"));

  // Read back by a JSON parser that is not ours.
  auto doc = nlohmann::json::parse(testkit::pythonJSON(recordFile()));
  EXPECT_EQ(doc["format"], 1);
  EXPECT_EQ(doc["store"], store.id);
  EXPECT_EQ(doc["files"]["a.liquid"],
            nlohmann::json({{"sha256", support::sha256Hex("a")}, {"size", 1}, {"store_size", 1}}));
  EXPECT_EQ(doc["files"].size(), 3u);

  platform.clearLog();
  writeFile(env.cwd / "a.liquid", "a, edited");
  auto second = env.run({"theme", "push", "--only-changed"});
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(second.err, "");
  EXPECT_EQ(second.out,
            "Pushing 1 files to dev store...\n"
            "  [1/1] a.liquid ✓\n"
            "✓ All 1 files pushed, 2 unchanged. Cache invalidated.\n");
  EXPECT_THAT(calls(), ElementsAre("GET " + files(), "PUT " + files(),
                                   "POST /api/developer/stores/" + store.id + "/invalidate-cache",
                                   "GET /api/developer/stores/" + store.id + "/themes"));
  EXPECT_EQ(platform.file(store.id, "a.liquid"), "a, edited");

  // Nothing changed: the count alone, nothing sent, no cache to invalidate.
  platform.clearLog();
  auto third = env.run({"theme", "push", "--only-changed", "--json"});
  ASSERT_EQ(third.status, 0) << third.err;
  EXPECT_EQ(third.out, "{\"files\":0,\"unchanged\":3,\"errors\":0,\"success\":true}\n");
  EXPECT_THAT(calls(), ElementsAre("GET " + files()));
}

// Every kind of change on the store is sent again, with a warning, and
// --safe refuses to send anything while there is one.
TEST_F(SyncRecordCmd, PushWarnsOfWorkOnTheStoreAndSafeRefuses) {
  pushWithRecord();
  platform.putFile(store.id, "b.css", "b, edited online");  // another size
  ASSERT_TRUE(api::Client(platform.url(), "tok").DeleteFile(store.id, "a.liquid").has_value());
  platform.putFile(store.id, "c.liquid", "made online");
  writeFile(env.cwd / "c.liquid", "made here");
  platform.clearLog();

  auto refused = env.run({"theme", "push", "--safe"});
  EXPECT_EQ(refused.status, 1);
  const std::string warnings =
      "⚠ a.liquid changed on the store since your last sync and will be overwritten\n"
      "⚠ b.css changed on the store since your last sync and will be overwritten\n"
      "⚠ c.liquid changed on the store since your last sync and will be overwritten\n";
  EXPECT_THAT(refused.err, StartsWith(warnings));
  EXPECT_THAT(refused.err, EndsWith("\n3 files changed on the store since your last sync; nothing was pushed (--safe)\n"));
  EXPECT_EQ(refused.out, "");
  EXPECT_THAT(calls(), ElementsAre("GET " + files()));
  EXPECT_EQ(platform.file(store.id, "b.css"), "b, edited online");

  // Without --safe the same lines warn, and the push goes ahead.
  auto pushed = env.run({"theme", "push"});
  ASSERT_EQ(pushed.status, 0) << pushed.err;
  EXPECT_EQ(pushed.err, warnings);
  EXPECT_EQ(platform.file(store.id, "b.css"), "b");
  // The record now holds what was sent: the next push has nothing to warn of.
  auto again = env.run({"theme", "push", "--only-changed"});
  EXPECT_EQ(again.err, "");
  EXPECT_THAT(again.out, HasSubstr("Nothing to push: 4 files unchanged."));
}

TEST_F(SyncRecordCmd, PullWarnsOfLocalWorkAndSafeRefuses) {
  pushWithRecord();
  writeFile(env.cwd / "a.liquid", "edited here, never pushed");
  platform.putFile(store.id, "b.css", "b, edited online");

  auto refused = env.run({"theme", "pull", "--safe"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_THAT(refused.err, StartsWith("⚠ a.liquid changed locally since your last sync and will be overwritten\nError: "));
  EXPECT_THAT(refused.err, EndsWith("\n1 files changed locally since your last sync; nothing was pulled (--safe)\n"));
  EXPECT_THAT(calls(), ElementsAre("GET " + files()));
  EXPECT_EQ(readFile(env.cwd / "a.liquid"), "edited here, never pushed");
  EXPECT_EQ(readFile(env.cwd / "b.css"), "b");

  auto pulled = env.run({"theme", "pull"});
  ASSERT_EQ(pulled.status, 0) << pulled.err;
  EXPECT_EQ(pulled.err, "⚠ a.liquid changed locally since your last sync and will be overwritten\n");
  EXPECT_EQ(readFile(env.cwd / "a.liquid"), "a");
  EXPECT_EQ(readFile(env.cwd / "b.css"), "b, edited online");
  // What was pulled is recorded: neither side has changed since.
  platform.clearLog();
  auto again = env.run({"theme", "pull", "--safe"});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.err, "");
}

// A dry run lists the store once, says what it would do and why, and sends
// or writes nothing else.
TEST_F(SyncRecordCmd, DryRunsMakeOnlyTheListingRequest) {
  pushWithRecord();
  writeFile(env.cwd / "a.liquid", "edited here");
  writeFile(env.cwd / "new.liquid", "new here");
  platform.putFile(store.id, "b.css", "b, edited online");
  platform.putFile(store.id, "online.liquid", "made online");
  const auto before = testkit::snapshotTree(env.cwd);
  platform.clearLog();

  auto push = env.run({"theme", "push", "--dry-run", "--only-changed"});
  ASSERT_EQ(push.status, 0) << push.err;
  EXPECT_EQ(push.out,
            "  upload a.liquid (changed locally)\n"
            "  upload b.css (changed on the store)\n"
            "  upload new.liquid (new)\n"
            "  leave theme.json (unchanged)\n"
            "  leave online.liquid (only on the store)\n"
            "Dry run: 3 to upload, 2 left alone; nothing was sent.\n");
  EXPECT_EQ(push.err, "⚠ b.css changed on the store since your last sync and will be overwritten\n");
  EXPECT_THAT(calls(), ElementsAre("GET " + files()));

  platform.clearLog();
  auto pull = env.run({"theme", "pull", "--dry-run"});
  ASSERT_EQ(pull.status, 0) << pull.err;
  EXPECT_EQ(pull.out,
            "  download a.liquid (changed locally)\n"
            "  download b.css (changed on the store)\n"
            "  download online.liquid (new)\n"
            "  download theme.json (unchanged)\n"
            "Dry run: 4 to download, 0 left alone; nothing was written.\n");
  EXPECT_EQ(pull.err, "⚠ a.liquid changed locally since your last sync and will be overwritten\n");
  EXPECT_THAT(calls(), ElementsAre("GET " + files()));
  EXPECT_EQ(testkit::snapshotTree(env.cwd), before);
}

// A record that cannot be trusted is named once, compares nothing, and is
// replaced by the sync that follows.
TEST_F(SyncRecordCmd, ForeignAndCorruptRecordsAreIgnoredAndRewritten) {
  pushWithRecord();
  const std::string good = readFile(recordFile());
  struct Case {
    std::string name;
    std::string text;
    std::string why;
  };
  std::string foreign = good;
  foreign.replace(foreign.find(store.id), store.id.size(), "another-store");
  const std::vector<Case> cases = {
      {"another store", foreign, "it belongs to another store"},
      {"truncated", good.substr(0, good.size() - 20), "parse"},
      {"another format", R"({"files": {}, "format": 9, "store": ")" + store.id + "\"}", "format version 9, not 1"},
  };
  const std::string where = ".quorva/sync/" + recordFile().filename().string();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(recordFile(), c.text);
    platform.clearLog();
    auto r = env.run({"theme", "push", "--only-changed"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.err, StartsWith("Note: sync record " + where + " ignored ("));
    EXPECT_THAT(r.err, HasSubstr(c.why));
    EXPECT_THAT(r.err, EndsWith("); it is rewritten after the next sync\n"));
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
    EXPECT_EQ(platform.count("PUT", files()), 3u) << "nothing compared: everything sent";
    EXPECT_EQ(readFile(recordFile()), good);
  }
}

// Without any flag, a push or pull keeps the record all the same: a push
// without one makes the requests it always made, and once there is one the
// unseen work on either side is warned of.
TEST_F(SyncRecordCmd, PlainPushAndPullKeepTheRecordAndCompareWithIt) {
  auto first = env.run({"theme", "push"});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.err, "");
  EXPECT_THAT(calls(), ElementsAre("PUT " + files(), "PUT " + files(), "PUT " + files(),
                                   "POST /api/developer/stores/" + store.id + "/invalidate-cache",
                                   "GET /api/developer/stores/" + store.id + "/themes"));
  auto doc = nlohmann::json::parse(testkit::pythonJSON(recordFile()));
  EXPECT_EQ(doc["store"], store.id);
  EXPECT_EQ(doc["files"]["b.css"], nlohmann::json({{"sha256", support::sha256Hex("b")}, {"size", 1}, {"store_size", 1}}));
  EXPECT_EQ(doc["files"].size(), 3u);

  // Once there is a record, a plain push lists the store first to compare.
  platform.putFile(store.id, "b.css", "b, edited online");
  platform.clearLog();
  auto second = env.run({"theme", "push"});
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(second.err, "⚠ b.css changed on the store since your last sync and will be overwritten\n");
  EXPECT_EQ(calls().front(), "GET " + files());
  EXPECT_EQ(platform.count("PUT", files()), 3u);

  platform.putFile(store.id, "b.css", "b, edited online again");
  writeFile(env.cwd / "a.liquid", "edited here, never pushed");
  auto pulled = env.run({"theme", "pull"});
  ASSERT_EQ(pulled.status, 0) << pulled.err;
  EXPECT_EQ(pulled.err, "⚠ a.liquid changed locally since your last sync and will be overwritten\n");
  doc = nlohmann::json::parse(readFile(recordFile()));
  EXPECT_EQ(doc["files"]["b.css"]["sha256"], support::sha256Hex("b, edited online again"));
  EXPECT_EQ(doc["files"]["a.liquid"]["sha256"], support::sha256Hex("a"));

  // A pull into a folder without a record starts one there.
  ASSERT_EQ(env.run({"theme", "pull", "--dir", "copy"}).status, 0);
  EXPECT_EQ(readFile(sync::recordPath(env.cwd / "copy", store.id)), readFile(recordFile()));
}

// A sync that fails in part records only what arrived; one that fails
// throughout starts no record, and leaves an earlier one claiming only what
// the store held before.
TEST_F(SyncRecordCmd, AFailedSyncRecordsOnlyWhatArrived) {
  platform.injectFault("PUT", files(), {.status = 500, .body = "boom", .times = 1});
  auto partly = env.run({"theme", "push"});
  EXPECT_EQ(partly.status, 1);
  const std::size_t cross = partly.out.find("  ✗ ");
  ASSERT_NE(cross, std::string::npos) << partly.out;
  const std::string failed = partly.out.substr(cross + 5, partly.out.find(':', cross) - cross - 5);
  auto doc = nlohmann::json::parse(readFile(recordFile()));
  EXPECT_EQ(doc["files"].size(), 2u);
  EXPECT_FALSE(doc["files"].contains(failed)) << failed;

  fs::remove_all(env.cwd / ".quorva");
  platform.clearFaults();
  platform.injectFault("PUT", files(), {.status = 500, .body = "boom"});
  EXPECT_EQ(env.run({"theme", "push"}).status, 1);
  EXPECT_FALSE(fs::exists(env.cwd / ".quorva"));
  platform.clearFaults();
  platform.injectFault("GET", files() + "/*", {.status = 500, .body = "boom"});
  EXPECT_EQ(env.run({"theme", "pull", "--dir", "copy"}).status, 1);
  EXPECT_FALSE(fs::exists(env.cwd / "copy/.quorva"));

  // An edit whose upload fails stays an edit: the record still holds what the store has.
  platform.clearFaults();
  pushWithRecord();
  const std::string before = readFile(recordFile());
  writeFile(env.cwd / "a.liquid", "a, edited");
  platform.injectFault("PUT", files(), {.status = 500, .body = "boom"});
  EXPECT_EQ(env.run({"theme", "push", "--only-changed"}).status, 1);
  EXPECT_EQ(readFile(recordFile()), before);
  platform.clearFaults();
  auto again = env.run({"theme", "push", "--only-changed"});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_THAT(again.out, HasSubstr("  [1/1] a.liquid ✓\n"));
  EXPECT_EQ(platform.file(store.id, "a.liquid"), "a, edited");
}

TEST_F(SyncRecordCmd, PushWaitsOutARateLimitAndSaysSo) {
  platform.injectFault("PUT", files(), {.status = 429, .body = "slow down", .headers = {{"Retry-After", "0"}}, .times = 2});
  auto r = env.run({"theme", "push"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err,
            "  waiting 0s: the platform asked to slow down\n"
            "  waiting 0s: the platform asked to slow down\n");
  EXPECT_EQ(platform.count("PUT", files()), 5u);
  EXPECT_THAT(r.out, HasSubstr("✓ All 3 files pushed."));
}

}  // namespace
}  // namespace quorva::cmd
