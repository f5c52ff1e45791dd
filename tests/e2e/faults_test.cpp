// Every command that talks to the platform, put through each way an answer
// can go wrong: the built binary against the fake platform with a fault on
// the route the command depends on. Whatever the fault, the command must say
// what failed, exit as documented, leave the files as they were, and never
// show the token. The answer that never comes runs in-process, where the
// 30-second limit can be made short.

#include <signal.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e_fixture.h"

namespace quorva {
namespace {

namespace fs = std::filesystem;
using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::Not;
using Args = std::vector<std::string>;

constexpr const char* kToken = "tok-5ecret-0f-the-user";
const std::string kStoreID = "11111111-aaaa-4bbb-8ccc-000000000001";
const std::string kThemeID = "7e7e7e7e-0000-4000-8000-000000000001";
const std::string kStorePath = "/api/developer/stores/" + kStoreID;

struct CommandCase {
  std::string name;
  Args args;
  std::string faultPath = "/api/*";  // where the fault goes; earlier requests get their real answers
  bool rawAnswer = false;  // the answer is file content, not JSON: the JSON faults do not apply
  // How much of a success it reads: the whole body (the default), the body
  // but not its content (a fault in the JSON leaves it a success), or nothing
  // past the status (any fault in a 200 answer's body leaves it a success).
  enum class Reads { everything, bodyOnly, statusOnly } reads = Reads::everything;
  int status = 1;
  std::string documented{};  // for a command whose documented outcome of a failure is not status 1: its line
  std::string stdinText{};
};

// Files a run may touch: credentials with an active store, a theme, an app manifest bound to an app.
void writeScene(const fs::path& root, const std::string& appID) {
  testkit::writeFile(root / "home/.quorva/config.json",
                     std::string(R"({"token": ")") + kToken + R"(", "active_store": ")" + kStoreID + "\"}");
  testkit::writeFile(root / "work/theme.json", R"({"name": "Wren"})");
  testkit::writeFile(root / "work/layout/theme.liquid", "<html>{{ content_for_layout }}</html>");
  testkit::writeFile(root / "work/quorva.app.toml", "name = \"Cod\"\nhandle = \"cod\"\n");
  testkit::writeFile(root / "work/.quorva/app.json", R"({"app_id": ")" + appID + "\"}");
}

const std::vector<CommandCase>& commands() {
  static const std::vector<CommandCase> table = {
      {"auth whoami", {"auth", "whoami"}, "/api/*", false, CommandCase::Reads::everything, 0, "(Could not verify with API — token may be expired)"},
      // Nothing is saved until the platform has accepted the token.
      {"auth login --with-token", {"auth", "login", "--with-token"}, "/api/*", false, CommandCase::Reads::everything, 1, "",
       std::string(kToken) + "\n"},
      {"store list", {"store", "list"}},
      {"store create", {"store", "create", "Beta"}},
      {"store use", {"store", "use", kStoreID}},
      {"store use by subdomain", {"store", "use", "alpha"}},
      {"store open", {"store", "open"}},
      {"store reset", {"store", "reset"}, "/api/*", false, CommandCase::Reads::bodyOnly},
      {"store transfer", {"store", "transfer", "--email", "client@example.com"}},
      {"--store resolved by name", {"theme", "list", "--store", "alpha"}},
      {"theme push", {"theme", "push"}, kStorePath + "/files", false, CommandCase::Reads::statusOnly},
      {"theme pull", {"theme", "pull", "--dir", "pulled"}},
      {"theme pull downloads", {"theme", "pull", "--dir", "pulled"}, kStorePath + "/files/*", true},
      {"theme files", {"theme", "files"}},
      {"theme list", {"theme", "list"}},
      {"theme info", {"theme", "info", kThemeID}},
      {"theme publish", {"theme", "publish", kThemeID}},
      {"theme duplicate", {"theme", "duplicate", kThemeID}},
      {"theme delete", {"theme", "delete", kThemeID}, "/api/*", false, CommandCase::Reads::bodyOnly},
      {"theme rename", {"theme", "rename", kThemeID, "Finch"}},
      {"theme open", {"theme", "open", kThemeID}},
      {"theme share", {"theme", "share"}},
      {"app link", {"app", "link", "cod"}},
      {"app link --pull", {"app", "link", "cod", "--pull"}},
      {"app deploy", {"app", "deploy", "--yes"}},
      {"app info", {"app", "info"}},
      {"theme init", {"theme", "init", "fresh"}, "/api/*", true, CommandCase::Reads::everything, 0, "⚠  API download failed: "},
      // The store's address comes first; without it there is nothing to preview.
      {"theme dev", {"theme", "dev", "--no-open", "--port", "49321"}},
  };
  return table;
}

struct FaultCase {
  std::string name;
  fake::Fault fault;
  bool json = false;      // only meaningful for JSON answers
  bool bodyOnly = false;  // the status says success; only the body is wrong
  // What the message must name (a pattern: uploads and downloads word their failures their own way).
  std::string mentions;
};

const std::vector<FaultCase>& faults() {
  static const std::vector<FaultCase> table = {
      {"500 with an error envelope",
       {.status = 500, .body = R"({"error": "the platform is having a bad day"})"},
       false, false,
       "the platform is having a bad day|download failed: 500"},
      {"500 with an HTML page",
       {.status = 500, .body = "<html><body><h1>Internal Server Error</h1></body></html>", .contentType = "text/html"},
       false, false,
       R"(\(500\): <html>|download failed: 500)"},
      // Beyond the minute the client waits out, so it fails as any other answer.
      {"429 with Retry-After",
       {.status = 429, .body = "slow down", .contentType = "text/plain", .headers = {{"Retry-After", "120"}}},
       false, false,
       R"(\(429\): slow down|download failed: 429)"},
      {"connection reset before the answer", {.dropConnection = true}, false, false, "empty reply from server"},
      {"body cut short",
       {.status = 200, .body = R"({"stores": [], "themes": [], "files": [], "apps": [], "padding": "0123456789"})",
        .truncateBody = true},
       false, true,
       "transfer closed with .* remaining"},
      {"malformed JSON", {.status = 200, .body = R"({"stores": [{"id": )"}, true, true, "parse response: "},
      {"JSON of the wrong shape", {.status = 200, .body = "[1, 2, 3]"}, true, true, "parse response: "},
  };
  return table;
}

// Takes the sync record of the scene's theme out of its snapshot; whether there was one.
bool eraseSyncRecord(std::map<std::string, std::string>& snapshot) {
  return std::erase_if(snapshot, [](const auto& entry) { return entry.first.starts_with("work/.quorva/sync"); }) > 0;
}

// Each run has a scene of its own (home and work below one scratch root);
// the fixture's platform serves them all.
class FaultTable : public testkit::BinaryTest {
 protected:
  void SetUp() override {
    platform.acceptToken(kToken);
    platform.addStore({.id = kStoreID, .name = "Alpha", .subdomain = "alpha"});
    platform.addTheme(kStoreID, {.id = kThemeID, .name = "Wren", .role = "live"});
    platform.putFile(kStoreID, "layout/theme.liquid", "<html>remote</html>");
    platform.putFile(kStoreID, "templates/index.liquid", "{% section 'main' %}");
    app = platform.addApp({.Name = "Cod", .Handle = "cod"});
    platform.setSkeleton(fake::zipArchive({{"layout/theme.liquid", "<html>starter</html>"}, {"theme.json", "{}"}}));
    platform.start();
  }

  // The checks every faulted run shares; `scene` is the run's scratch root.
  void expectCleanFailure(const CommandCase& command, const FaultCase& fault, const testkit::RunResult& r,
                          const fs::path& scene, const std::map<std::string, std::string>& before) {
    ASSERT_NE(r.status, -2) << "hung\n" << r.err;
    ASSERT_LT(r.status, 128) << "crashed\n" << r.err;
    EXPECT_THAT(r.out, Not(HasSubstr(kToken)));
    EXPECT_THAT(r.err, Not(HasSubstr(kToken)));
    const bool unnoticed = (command.reads == CommandCase::Reads::bodyOnly && fault.json) ||
                           (command.reads == CommandCase::Reads::statusOnly && fault.bodyOnly);
    if (unnoticed) {
      EXPECT_EQ(r.status, 0) << r.out << r.err;
      EXPECT_EQ(r.err, "");
      // A sync that succeeded keeps its record; nothing else changes.
      auto after = testkit::snapshotTree(scene);
      EXPECT_EQ(eraseSyncRecord(after), command.args[1] == "push");
      EXPECT_EQ(after, before);
      return;
    }
    EXPECT_EQ(r.status, command.status) << r.out << r.err;
    if (command.status == 1) {
      // The message names the fault (commands that carry on past one failed
      // file name it beside the file), and its last line says what failed.
      EXPECT_THAT(r.err + r.out, ContainsRegex(fault.mentions)) << r.out << r.err;
      ASSERT_FALSE(r.err.empty());
      EXPECT_NE(r.err.find_last_not_of('\n'), std::string::npos);
    } else {
      EXPECT_THAT(r.out, HasSubstr(command.documented)) << r.out << r.err;
    }
    if (command.args[1] == "init") {
      // The documented fallback: the built-in theme, whole, and nothing of the download.
      EXPECT_TRUE(fs::exists(scene / "work/fresh/theme.json"));
      EXPECT_THAT(testkit::readFile(scene / "work/fresh/layout/theme.liquid"), Not(HasSubstr("starter")));
    } else {
      EXPECT_EQ(testkit::snapshotTree(scene), before);
    }
  }

  api::DeveloperApp app;
};

TEST_F(FaultTable, EveryCommandFailsCleanlyOnEveryFaultOfThePlatform) {
  for (const auto& command : commands()) {
    for (const auto& fault : faults()) {
      if (fault.json && command.rawAnswer) continue;
      SCOPED_TRACE(command.name + " / " + fault.name);
      testkit::TempDir scene;
      writeScene(scene.path(), app.ID);
      const auto before = testkit::snapshotTree(scene.path());
      platform.clearFaults();
      platform.injectFault("", command.faultPath, fault.fault);
      auto r = testkit::runBinary(command.args, testkit::binaryEnv(scene.path(), &platform), scene / "work",
                                  testkit::RunOptions{.stdinText = command.stdinText, .timeout = std::chrono::seconds(20)});
      expectCleanFailure(command, fault, r, scene.path(), before);
    }
  }
}

TEST_F(FaultTable, AnAnswerThatNeverComesEndsAtTheRequestLimit) {
  for (const auto& command : commands()) {
    SCOPED_TRACE(command.name);
    testkit::TestEnv env;
    writeScene(env.dir.path(), app.ID);
    env.env["QUORVA_API_URL"] = platform.url();
    env.requestTimeout = std::chrono::milliseconds(300);
    env.stdinText = command.stdinText;
    const auto before = testkit::snapshotTree(env.dir.path());
    platform.clearFaults();
    platform.injectFault("", command.faultPath, {.delay = std::chrono::minutes(1)});
    auto r = env.run(command.args);
    expectCleanFailure(command, {.name = "no answer", .fault = {}, .mentions = "timed out"}, r, env.dir.path(), before);
    // The init fallback says why it fell back; other commands say it in their error.
    if (command.status == 0 && command.args[1] == "init") {
      EXPECT_THAT(r.out, HasSubstr("timed out"));
    }
    // What it waited for: the answer to which request.
    if (command.status == 1) {
      EXPECT_THAT(r.err + r.out, ContainsRegex(R"((GET|PUT|POST|PATCH|DELETE) "http://127\.0\.0\.1:[0-9]+/api/[^"]+": )"
                                               R"(operation timed out after [0-9]+ milliseconds)"));
    }
  }
}

// QUORVA_DEBUG traces each exchange of every platform command on standard
// error, with the token masked and no body of an upload or a download.
TEST_F(FaultTable, EveryCommandTracedUnderDebugShowsNoTokenNorBodies) {
  const testkit::Env debug{{"QUORVA_DEBUG", "1"}};
  const std::regex traceLine(R"(\[debug\] (GET|POST|PUT|PATCH|DELETE) http://127\.0\.0\.1:\d+/api/\S+ )"
                             R"(\(Authorization: Bearer \*\*\*\) → \d{3} in \d+ ms)");
  for (const auto& command : commands()) {
    SCOPED_TRACE(command.name);
    testkit::TempDir scene;
    writeScene(scene.path(), app.ID);
    platform.clearFaults();
    testkit::RunResult r;
    if (command.args[1] == "dev") {
      testkit::Process dev(testkit::binaryPath(), {"theme", "dev", "--no-open", "--port", std::to_string(testkit::freePort())},
                           testkit::binaryEnv(scene.path(), &platform, debug), scene / "work");
      // Once a change has synced, the signal waiter is in place to end the session well.
      ASSERT_TRUE(testkit::syncsAChange(dev, scene / "work/assets/probe.css")) << dev.out() << dev.err();
      dev.signal(SIGINT);
      r.status = dev.wait().value_or(-2);
      r.out = dev.out();
      r.err = dev.err();
    } else {
      r = testkit::runBinary(command.args, testkit::binaryEnv(scene.path(), &platform, debug), scene / "work",
                             testkit::RunOptions{.stdinText = command.stdinText, .timeout = std::chrono::seconds(20)});
    }
    ASSERT_LT(r.status, 128) << r.err;
    EXPECT_THAT(r.out + r.err, Not(HasSubstr(kToken)));
    EXPECT_THAT(r.err, Not(HasSubstr("remote</html>")));        // a download's body
    EXPECT_THAT(r.err, Not(HasSubstr("content_for_layout")));   // an upload's
    if (command.args[1] == "init") continue;  // the starter download is not an exchange of the API client
    std::smatch first;
    EXPECT_TRUE(std::regex_search(r.err, first, traceLine)) << r.err;
  }

  // A request id the platform sends is named; a failure says what it was.
  platform.clearFaults();
  platform.injectFault("GET", "/api/developer/stores", {.status = 200, .body = R"({"stores": []})", .headers = {{"X-Request-Id", "req-42"}}});
  testkit::TempDir scene;
  writeScene(scene.path(), app.ID);
  auto r = testkit::runBinary({"store", "list"}, testkit::binaryEnv(scene.path(), &platform, debug), scene / "work");
  EXPECT_THAT(r.err, ContainsRegex(R"(\[debug\] GET http://127\.0\.0\.1:[0-9]+/api/developer/stores )"
                                   R"(\(Authorization: Bearer \*\*\*\) → 200 in [0-9]+ ms, X-Request-Id: req-42)"));
  platform.clearFaults();
  platform.injectFault("GET", "/api/developer/stores", {.dropConnection = true});
  r = testkit::runBinary({"store", "list"}, testkit::binaryEnv(scene.path(), &platform, debug), scene / "work");
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, ContainsRegex(R"(\[debug\] GET http://127\.0\.0\.1:[0-9]+/api/developer/stores )"
                                   R"(\(Authorization: Bearer \*\*\*\) → no answer: empty reply from server in [0-9]+ ms)"));
  // Without the variable, nothing of it.
  r = testkit::runBinary({"store", "list"}, testkit::binaryEnv(scene.path(), &platform), scene / "work");
  EXPECT_THAT(r.err, Not(HasSubstr("[debug]")));
}

// Uploads that fail do not end a development session: the initial sync
// counts them, the preview is served all the same, and a stop ends it well.
TEST_F(FaultTable, ThemeDevCountsFailedUploadsAndKeepsServing) {
  for (const auto& fault : faults()) {
    if (fault.json) continue;  // an upload reads nothing of a successful answer
    SCOPED_TRACE(fault.name);
    testkit::TempDir scene;
    writeScene(scene.path(), app.ID);
    const auto before = testkit::snapshotTree(scene.path());
    platform.clearFaults();
    platform.injectFault("PUT", kStorePath + "/files", fault.fault);
    testkit::Process dev(testkit::binaryPath(), {"theme", "dev", "--no-open", "--port", std::to_string(testkit::freePort())},
                         testkit::binaryEnv(scene.path(), &platform, {{"PATH", "/usr/bin:/bin"}}), scene / "work");
    ASSERT_TRUE(dev.waitForOut("  ✓ Watching for changes...", std::chrono::seconds(20))) << dev.out() << dev.err();
    if (fault.bodyOnly) {
      EXPECT_THAT(dev.out(), HasSubstr("✓ Initial sync: 2 files pushed"));
    } else {
      EXPECT_THAT(dev.out(), HasSubstr("✗ Initial sync: 0 files pushed, 2 failed"));
    }
    // A saved file goes the same way, and once its line shows the stop
    // signal reaches the session rather than ending the process outright.
    const fs::path probe = scene / "work/assets/probe.css";
    bool synced = false;
    for (int i = 0; i < 30 && !synced; ++i) {
      testkit::writeFile(probe, "/* " + std::to_string(i) + " */\n");
      synced = dev.waitForOut(fault.bodyOnly ? "UPDATE assets/probe.css" : "UPDATE ✗ assets/probe.css: ",
                              std::chrono::seconds(1));
    }
    ASSERT_TRUE(synced) << dev.out() << dev.err();
    dev.signal(SIGINT);
    EXPECT_EQ(dev.wait(), 0) << dev.out() << dev.err();
    EXPECT_THAT(dev.out() + dev.err(), Not(HasSubstr(kToken)));
    fs::remove_all(scene / "work/assets");
    // Only uploads that arrived are recorded: failed ones start no record.
    auto after = testkit::snapshotTree(scene.path());
    EXPECT_EQ(eraseSyncRecord(after), fault.bodyOnly);
    EXPECT_EQ(after, before);
  }
}

// The theme directory taken away under a running session: it says so once,
// keeps serving the preview until stopped, and leaves the directory's path
// as the user left it (the sync record of a later change used to bring a
// removed directory back, holding only .quorva/).
TEST_F(FaultTable, ThemeDevOutlivesItsThemeDirectoryGoing) {
  struct Case {
    std::string name;
    std::function<void(const fs::path& work)> change;
    std::map<std::string, std::string> left;  // what the theme directory's path holds afterwards; absent: nothing
    std::string seen;                         // a line that shows the session took the change in
  };
  const std::map<std::string, std::string> replacement = {{"layout", "<dir>"}, {"layout/theme.liquid", "<html>new</html>"}};
  const std::vector<Case> cases = {
      {"removed", [](const fs::path& work) { fs::remove_all(work); }, {}, " files synced in "},
      {"renamed", [](const fs::path& work) { fs::rename(work, work.string() + ".old"); }, {}, ""},
      {"replaced",
       [](const fs::path& work) {
         testkit::writeFile(work.string() + ".new/layout/theme.liquid", "<html>new</html>");
         fs::rename(work, work.string() + ".old");
         fs::rename(work.string() + ".new", work);
       },
       replacement, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::TempDir scene;
    writeScene(scene.path(), app.ID);
    platform.clearFaults();
    const int port = testkit::freePort();
    testkit::Process dev(testkit::binaryPath(), {"theme", "dev", "--no-open", "--port", std::to_string(port)},
                         testkit::binaryEnv(scene.path(), &platform, {{"PATH", "/usr/bin:/bin"}}), scene / "work");
    ASSERT_TRUE(testkit::syncsAChange(dev, scene / "work/assets/probe.css")) << dev.out() << dev.err();
    c.change(scene / "work");
    const std::string told =
        "  ⚠ The theme directory was removed or moved: changes are no longer watched. Restart theme dev.\n";
    EXPECT_TRUE(dev.waitForOut(told, std::chrono::seconds(10))) << dev.out() << dev.err();
    if (!c.seen.empty()) {
      EXPECT_TRUE(dev.waitForOut(c.seen, std::chrono::seconds(10))) << dev.out();
    }
    EXPECT_EQ(testkit::httpGet(port, "/__quorva/live-reload-worker.js").status, 200);
    dev.signal(SIGINT);
    EXPECT_EQ(dev.wait(), 0) << dev.out() << dev.err();
    const std::string out = dev.out();
    EXPECT_EQ(out.find(told), out.rfind(told)) << "told once\n" << out;
    if (c.left.empty()) {
      EXPECT_FALSE(fs::exists(scene / "work"));
    } else {
      EXPECT_EQ(testkit::snapshotTree(scene / "work"), c.left);
    }
  }
}

// Other runs rewrite the credentials while a login waits: whoever reads the
// file meanwhile finds one whole record or another, never part of one, and
// the login's own write, the last, is the one that stays.
TEST_F(FaultTable, CredentialsRewrittenByOtherRunsAreNeverSeenHalfWritten) {
  const std::string beta = "11111111-aaaa-4bbb-8ccc-000000000002";
  platform.addStore({.id = beta, .name = "Beta", .subdomain = "beta"});
  testkit::TempDir scene;
  writeScene(scene.path(), app.ID);
  const fs::path config = scene / "home/.quorva/config.json";
  testkit::writeFile(config, R"({"token": "expired", "active_store": ")" + kStoreID + "\"}");

  testkit::Process login(testkit::binaryPath(), {"auth", "login", "--no-browser"},
                         testkit::binaryEnv(scene.path(), &platform), scene / "work");
  ASSERT_TRUE(login.waitForOut("  Waiting for authorization...")) << login.out() << login.err();

  std::atomic<bool> writing{true};
  std::atomic<int> reads{0};
  std::vector<std::string> torn;  // reader thread only, until joined
  std::thread reader([&] {
    while (writing) {
      const std::string text = testkit::readFile(config);
      const auto doc = nlohmann::json::parse(text, nullptr, false);
      const bool whole = doc.is_object() && doc.value("token", "") == "expired" &&
                         (doc.value("active_store", "") == kStoreID || doc.value("active_store", "") == beta);
      if (!whole) torn.push_back(text);
      ++reads;
    }
  });
  {
    // The token from the environment, as CI gives it: the file keeps its own.
    const auto writers = testkit::binaryEnv(scene.path(), &platform, {{"QUORVA_TOKEN", kToken}});
    std::vector<std::jthread> runs;
    for (const std::string& store : {kStoreID, beta}) {
      runs.emplace_back([&, store] {
        for (int i = 0; i < 5; ++i) {
          auto r = testkit::runBinary({"store", "use", store}, writers, scene / "work");
          EXPECT_EQ(r.status, 0) << r.err;
        }
      });
    }
  }
  writing = false;
  reader.join();
  EXPECT_GT(reads.load(), 0);
  EXPECT_THAT(torn, ::testing::IsEmpty());

  const std::string shown = login.out();
  std::smatch found;
  ASSERT_TRUE(std::regex_search(shown, found, std::regex("callback\\?port=(\\d+)&code=\\S+&state=([0-9a-f]{32})\n")));
  login.writeInput("http://127.0.0.1:" + found[1].str() + "/callback?token=" + kToken + "&state=" + found[2].str() + "\n");
  ASSERT_EQ(login.wait(), 0) << login.out() << login.err();
  const auto saved = nlohmann::json::parse(testkit::readFile(config), nullptr, false);
  ASSERT_TRUE(saved.is_object()) << testkit::readFile(config);
  EXPECT_EQ(saved.value("token", ""), kToken);
  EXPECT_EQ(saved.value("name", ""), "Ada Lovelace");
}

}  // namespace
}  // namespace quorva
