// The initial sync and the change-batch handler of `theme dev`, against the
// fake platform over real HTTP, on real files.

#include "cmd/theme_dev_sync.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "fake_platform/fake_platform.h"
#include "support/timestamp.h"
#include "testkit/testkit.h"

namespace quorva::cmd {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::ContainsRegex;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using watcher::FileKind;
using watcher::Operation;

constexpr const char* kFiles = "/api/developer/stores/*";

// Polls `condition` until it holds or `timeout` passes; returns whether it held.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

class ThemeDevSync : public testing::Test {
 protected:
  void SetUp() override {
    platform.acceptToken("tok");
    store = platform.addStore({.name = "Demo"}).id;
    platform.start();
  }
  api::Client client(std::chrono::milliseconds timeout = 10s) const {
    return api::Client(platform.url(), "tok", timeout);
  }
  std::vector<std::string> uploadedPaths() const {
    std::vector<std::string> out;
    for (const auto& r : platform.requests("PUT", "/api/developer/stores/" + store + "/files"))
      if (const auto* p = r.part("path")) out.push_back(p->content);
    return out;
  }
  // n theme files theme/sections/fNN.liquid.
  void writeFiles(int n) {
    for (int i = 0; i < n; ++i) testkit::writeFile(theme / ("sections/f" + std::to_string(100 + i) + ".liquid"), "x");
  }

  fake::FakePlatform platform;
  std::string store;
  testkit::TempDir dir;
  fs::path theme = dir / "theme";
  ignore::Matcher matcher;
  std::ostringstream text;
  support::LineWriter out{text};
};

// ---- initial sync ----

TEST_F(ThemeDevSync, InitialSyncUploadsEveryThemeFileFiveAtATime) {
  writeFiles(23);
  testkit::writeFile(theme / "assets/Theme.CSS", "a{}");
  testkit::writeFile(theme / "notes.txt", "not a theme file");
  testkit::writeFile(theme / "node_modules/x/index.js", "ignored");
  platform.injectFault("PUT", kFiles, {.delay = 100ms});
  auto c = client();
  const auto r = initialSync(c, store, theme, matcher, out);
  EXPECT_EQ(r.total, 24);
  EXPECT_EQ(r.failed, 0);
  EXPECT_EQ(text.str(), "  Syncing files to dev store...\r  ✓ Initial sync: 24 files pushed              \n");
  EXPECT_EQ(platform.peakConcurrentRequests(), 5u);
  EXPECT_EQ(uploadedPaths().size(), 24u);
  EXPECT_EQ(platform.files(store).size(), 24u);
  EXPECT_EQ(platform.file(store, "assets/Theme.CSS"), "a{}");
}

TEST_F(ThemeDevSync, InitialSyncCountsFailures) {
  struct Case {
    std::string name;
    int files;
    int failing;  // uploads answered 500; -1: every one
    std::string want;
  };
  const std::vector<Case> cases = {
      {"two of twelve", 12, 2, "\r  ✗ Initial sync: 10 files pushed, 2 failed\n"},
      {"every upload", 7, -1, "\r  ✗ Initial sync: 0 files pushed, 7 failed\n"},
      {"no theme file at all", 0, 0, "\r  ✓ Initial sync: 0 files pushed              \n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(theme);
    fs::create_directories(theme);
    writeFiles(c.files);
    platform.clearFaults();
    if (c.failing != 0) platform.injectFault("PUT", kFiles, {.status = 500, .body = "boom", .times = c.failing});
    text.str("");
    auto cl = client();
    const auto r = initialSync(cl, store, theme, matcher, out);
    EXPECT_EQ(text.str(), "  Syncing files to dev store..." + c.want);
    EXPECT_EQ(r.total, c.files);
  }
}

TEST_F(ThemeDevSync, FileDeletedBeforeItsUploadIsCountedAndTheRestGoOn) {
  writeFiles(8);
  platform.injectFault("PUT", kFiles, {.delay = 500ms, .times = 5});
  auto c = client();
  auto running = std::async(std::launch::async, [&] { return initialPush(c, store, theme, matcher); });
  // While the first five are held, a later file goes away.
  ASSERT_TRUE(waitUntil([&] { return platform.delayedRequests() == 5; }));
  fs::remove(theme / "sections/f106.liquid");
  const auto r = running.get();
  EXPECT_EQ(r.total, 8);
  EXPECT_EQ(r.failed, 1);
  EXPECT_FALSE(platform.file(store, "sections/f106.liquid"));
  EXPECT_EQ(platform.files(store).size(), 7u);
}

TEST_F(ThemeDevSync, HangingPlatformStillEndsTheInitialSyncAndTheSyncingTextIsOutAtOnce) {
  writeFiles(11);
  platform.injectFault("PUT", kFiles, {.delay = 30s});
  // A real file, as when standard output is redirected: the text must be there while uploads hang.
  const fs::path log = dir / "out.log";
  std::ofstream file(log);
  support::LineWriter fileOut(file);
  auto c = client(300ms);
  const auto started = std::chrono::steady_clock::now();
  auto running = std::async(std::launch::async, [&] { return initialSync(c, store, theme, matcher, fileOut); });
  ASSERT_TRUE(waitUntil([&] { return platform.delayedRequests() > 0; }));
  EXPECT_EQ(testkit::readFile(log), "  Syncing files to dev store...");
  const auto r = running.get();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  EXPECT_EQ(r.failed, 11);
  EXPECT_EQ(testkit::readFile(log), "  Syncing files to dev store...\r  ✗ Initial sync: 0 files pushed, 11 failed\n");
}

TEST_F(ThemeDevSync, CollectionSkipsWhatPushSkips) {
  testkit::writeFile(theme / "layout/theme.liquid", "l");
  testkit::writeFile(theme / "assets/my \"quoted\" filé.css", "q");
  testkit::writeFile(theme / ".hidden.json", "{}");
  testkit::writeFile(theme / "templates/customers/account.liquid", "skipped with its directory");
  testkit::writeFile(theme / "assets/theme.css.map", "no theme extension");
  testkit::writeFile(theme / ".git/config.json", "built-in ignore");
  testkit::writeFile(dir / "outside.css", "secret");
  fs::create_symlink(dir / "outside.css", theme / "assets/outside.css");
  fs::create_symlink(theme / "layout/theme.liquid", theme / "assets/inside.liquid");
  matcher.AddPattern("templates/customers");
  std::vector<std::string> rel, named;
  for (const auto& p : collectDevFiles(theme, matcher, [&](const std::string& r) { named.push_back(r); })) {
    rel.push_back(p.lexically_relative(theme).generic_string());
  }
  EXPECT_THAT(rel, ElementsAre(".hidden.json", "assets/inside.liquid", "assets/my \"quoted\" filé.css",
                               "layout/theme.liquid"));
  EXPECT_THAT(named, ElementsAre("assets/outside.css"));
  auto c = client();
  EXPECT_EQ(initialPush(c, store, theme, matcher).failed, 0);
  EXPECT_EQ(platform.file(store, "assets/my \"quoted\" filé.css"), "q");
}

// ---- change batches ----

class ChangeBatches : public ThemeDevSync {
 protected:
  void SetUp() override {
    ThemeDevSync::SetUp();
    c.emplace(client());
    fs::create_directories(theme);
  }
  watcher::Event write(const std::string& rel, watcher::FileKind type, const std::string& content = "x") {
    testkit::writeFile(theme / rel, content);
    return {rel, (theme / rel).string(), type, Operation::write};
  }
  watcher::Event removal(const std::string& rel, watcher::FileKind type) {
    return {rel, (theme / rel).string(), type, watcher::Operation::remove};
  }
  void run(const std::vector<watcher::Event>& batch, bool noDelete = false) {
    ChangeSync sync{*c, store, noDelete, out, [this](std::string e) { pushed.push_back(std::move(e)); },
                    [] { return kNow; }};
    changeBatchHandler(sync)(batch);
  }
  // As theme dev runs a batch: failures kept across batches and told to the pages.
  ChangeSync keeping() {
    return {.client = *c,
            .store = store,
            .out = out,
            .pushEvent = [this](std::string e) { pushed.push_back(std::move(e)); },
            .now = [] { return kNow; },
            .unsynced = &unsynced,
            .showFailure = [this](const std::string& f, const std::string& m) { shown.push_back(f + ": " + m); },
            .clearFailure = [this](const std::string& f) { cleared.push_back(f); }};
  }
  void runKeeping(const std::vector<watcher::Event>& batch) {
    text.str("");
    pushed.clear();
    syncChangeBatch(keeping(), batch);
  }
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    std::istringstream in(text.str());
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
  }
  static std::string at(const std::string& rest) { return "• " + support::clockTime(kNow) + " Sync »    " + rest; }

  static inline const auto kNow = std::chrono::system_clock::from_time_t(1768471389);
  std::optional<api::Client> c;  // made once the platform listens
  std::vector<std::string> pushed;
  UnsyncedFiles unsynced;
  std::vector<std::string> shown, cleared;
};

TEST_F(ChangeBatches, OneStylesheetIsAHotReloadWithoutSummary) {
  run({write("assets/theme.css", FileKind::css, "a{color:red}")});
  EXPECT_THAT(lines(), ElementsAre(at("UPDATE assets/theme.css (hot reload)")));
  EXPECT_EQ(platform.file(store, "assets/theme.css"), "a{color:red}");
  EXPECT_EQ(platform.cacheInvalidations(store), 1);
  EXPECT_THAT(pushed, ElementsAre(R"({"file":"assets/theme.css","type":"css"})"));
}

TEST_F(ChangeBatches, SeveralFilesEndWithTheSummaryAndOneInvalidation) {
  run({write("templates/a.liquid", FileKind::liquid), write("templates/b.liquid", FileKind::liquid),
       write("templates/c.liquid", FileKind::liquid)});
  const auto l = lines();
  ASSERT_EQ(l.size(), 4u);
  EXPECT_EQ(l[0], at("UPDATE templates/a.liquid (full reload)"));
  EXPECT_EQ(l[2], at("UPDATE templates/c.liquid (full reload)"));
  EXPECT_THAT(l[3], MatchesRegex(at("3 files synced in [0-9]+ms")));
  EXPECT_EQ(platform.cacheInvalidations(store), 1);
  EXPECT_THAT(pushed, ElementsAre(R"({"file":"templates/c.liquid","type":"liquid"})"));
}

TEST_F(ChangeBatches, FailuresArePrintedAndOnlySuccessesCount) {
  platform.putFile(store, "snippets/old.liquid", "old");
  platform.injectFault("PUT", kFiles, {.status = 500, .body = "disk full", .contentType = "text/plain", .times = 1});
  run({write("a.json", FileKind::json), write("b.json", FileKind::json),
       removal("snippets/old.liquid", FileKind::liquid), removal("snippets/never.liquid", FileKind::liquid),
       {"gone.js", (theme / "gone.js").string(), FileKind::js, Operation::write}});
  const auto l = lines();
  ASSERT_EQ(l.size(), 6u);
  EXPECT_EQ(l[0], at("UPDATE ✗ a.json: upload failed (500): disk full"));
  EXPECT_EQ(l[1], at("UPDATE b.json (full reload)"));
  EXPECT_EQ(l[2], at("DELETE snippets/old.liquid"));
  EXPECT_THAT(l[3], testing::StartsWith(at("DELETE ✗ snippets/never.liquid: delete failed (404): ")));
  EXPECT_EQ(l[4], at("UPDATE ✗ gone.js: open " + (theme / "gone.js").string() + ": no such file or directory"));
  EXPECT_THAT(l[5], MatchesRegex(at("2 files synced in [0-9]+ms")));
  EXPECT_FALSE(platform.file(store, "snippets/old.liquid"));
  // The event is built from the last event, whatever became of it.
  EXPECT_THAT(pushed, ElementsAre(R"({"file":"gone.js","type":"js"})"));
}

// A platform that takes the requests and never answers: each change ends at
// the request limit, and its line names the request that went unanswered.
TEST_F(ChangeBatches, APlatformThatSaysNothingFailsEachChangeAtTheRequestLimit) {
  c.emplace(client(300ms));
  platform.putFile(store, "snippets/old.liquid", "old");
  platform.injectFault("", kFiles, {.delay = 1min});
  const auto started = std::chrono::steady_clock::now();
  run({write("assets/a.css", FileKind::css), removal("snippets/old.liquid", FileKind::liquid)});
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  const std::string files = platform.url() + "/api/developer/stores/" + store + "/files";
  EXPECT_THAT(lines(), ElementsAre(testing::StartsWith(at("UPDATE ✗ assets/a.css: PUT \"" + files +
                                                          "\": operation timed out after ")),
                                   testing::StartsWith(at("DELETE ✗ snippets/old.liquid: DELETE \"" +
                                                          files + "/snippets/old.liquid\": operation timed out after "))));
  EXPECT_THAT(pushed, IsEmpty());
}

TEST_F(ChangeBatches, NothingSyncedSendsNothingMore) {
  platform.putFile(store, "snippets/kept.liquid", "k");
  platform.injectFault("PUT", kFiles, {.status = 500, .body = "no"});
  run({write("a.css", FileKind::css)});
  EXPECT_THAT(lines(), ElementsAre(at("UPDATE ✗ a.css: upload failed (500): no")));
  text.str("");
  run({removal("snippets/kept.liquid", FileKind::liquid), removal("snippets/other.liquid", FileKind::liquid)},
      /*noDelete=*/true);
  EXPECT_EQ(text.str(), "");
  EXPECT_TRUE(platform.file(store, "snippets/kept.liquid"));
  EXPECT_EQ(platform.cacheInvalidations(store), 0);
  EXPECT_THAT(pushed, IsEmpty());
  EXPECT_EQ(platform.count("DELETE", "/api/developer/stores/" + store + "/files/snippets/kept.liquid"), 0u);
}

TEST_F(ChangeBatches, UnusualNamesReachThePlatformAndTheEventIntact) {
  const std::string name = "assets/my \"quoted\" filé <1>.css";
  run({write(name, FileKind::css, "q")});
  EXPECT_EQ(platform.file(store, name), "q");
  EXPECT_THAT(lines(), ElementsAre(at("UPDATE " + name + " (hot reload)")));
  ASSERT_EQ(pushed.size(), 1u);
  EXPECT_EQ(pushed[0], R"({"file":"assets/my \"quoted\" filé \u003c1\u003e.css","type":"css"})");
}

TEST_F(ChangeBatches, AnyChangeButAStylesheetReloadsWhicheverCameLast) {
  // Regression: a template then a stylesheet in one batch only restyled the
  // page, and the template change stayed unseen.
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, FileKind>> files;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"template then stylesheet", {{"sections/a.liquid", FileKind::liquid}, {"assets/a.css", FileKind::css}},
       R"({"file":"sections/a.liquid","type":"liquid"})"},
      {"stylesheet then template", {{"assets/a.css", FileKind::css}, {"sections/a.liquid", FileKind::liquid}},
       R"({"file":"sections/a.liquid","type":"liquid"})"},
      {"the last of several others",
       {{"sections/a.liquid", FileKind::liquid}, {"assets/a.js", FileKind::js}, {"assets/a.css", FileKind::css}},
       R"({"file":"assets/a.js","type":"js"})"},
      {"stylesheets alone", {{"assets/a.css", FileKind::css}, {"assets/b.css", FileKind::css}},
       R"({"file":"assets/b.css","type":"css"})"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    std::vector<watcher::Event> batch;
    for (const auto& [rel, kind] : tc.files) batch.push_back(write(rel, kind));
    pushed.clear();
    text.str("");
    run(batch);
    EXPECT_THAT(pushed, ElementsAre(tc.want));
    // The lines are those of any batch.
    const auto l = lines();
    ASSERT_EQ(l.size(), tc.files.size() + 1);
    EXPECT_EQ(l[0], at("UPDATE " + tc.files[0].first + (tc.files[0].second == FileKind::css ? " (hot reload)" : " (full reload)")));
  }
}

// A link made during the session to a file outside the theme was uploaded,
// and a FIFO with a theme extension held the sync thread for good.
TEST_F(ChangeBatches, AChangedFileIsSentOnlyIfTheInitialCollectionWouldTakeIt) {
  testkit::writeFile(dir / "outside/secret.txt", "secret");
  testkit::writeFile(theme / ".git/config", "[remote] url = https://user:secret@example.com/x.git");
  fs::create_directories(theme / "snippets");
  fs::create_directories(theme / "assets");
  fs::create_symlink(dir / "outside/secret.txt", theme / "snippets/leak.liquid");
  fs::create_symlink("../.git/config", theme / "snippets/gitlink.liquid");
  ASSERT_EQ(::mkfifo((theme / "assets/pipe.css").c_str(), 0644), 0);
  auto event = [&](const std::string& rel, FileKind kind) {
    return watcher::Event{rel, (theme / rel).string(), kind, Operation::write};
  };
  ChangeSync sync = keeping();
  sync.matcher = &matcher;
  sync.themeDir = theme;
  auto done = std::async(std::launch::async, [&] {
    syncChangeBatch(sync, {event("snippets/leak.liquid", FileKind::liquid), event("snippets/gitlink.liquid", FileKind::liquid),
                           event("assets/pipe.css", FileKind::css), write("snippets/ok.liquid", FileKind::liquid)});
  });
  if (done.wait_for(10s) != std::future_status::ready) {
    ::close(::open((theme / "assets/pipe.css").c_str(), O_WRONLY | O_NONBLOCK));  // lets the stuck reader go
    done.wait();
    FAIL() << "the batch was stuck on the FIFO";
  }
  EXPECT_THAT(lines(), ElementsAre(at("⚠ Skipping snippets/leak.liquid: it links outside the theme directory"),
                                   at("⚠ Skipping assets/pipe.css: not a regular file"),
                                   at("UPDATE snippets/ok.liquid (full reload)"),
                                   MatchesRegex(at("1 files synced in [0-9]+ms"))));
  EXPECT_THAT(uploadedPaths(), ElementsAre("snippets/ok.liquid"));
  EXPECT_THAT(unsynced.files(), IsEmpty());
  // The pipe never had a reader: a writer that opens it now would block.
  EXPECT_EQ(::open((theme / "assets/pipe.css").c_str(), O_WRONLY | O_NONBLOCK), -1);
}

TEST_F(ChangeBatches, AFailedFileIsShownKeptAndSentAgainWithTheNextBatchUntilItSyncs) {
  const std::string rejection = R"x(<img src=x onerror="alert(1)"> Liquid syntax error)x";
  platform.injectFault("PUT", kFiles, {.status = 422, .body = rejection, .contentType = "text/plain", .times = 1});
  runKeeping({write("sections/header.liquid", FileKind::liquid)});
  EXPECT_THAT(lines(), ElementsAre(at("UPDATE ✗ sections/header.liquid: upload failed (422): " + rejection)));
  EXPECT_THAT(shown, ElementsAre("sections/header.liquid: upload failed (422): " + rejection));
  EXPECT_THAT(pushed, IsEmpty());
  EXPECT_THAT(unsynced.files(), ElementsAre("sections/header.liquid"));
  EXPECT_EQ(unsyncedReport(unsynced),
            "  ✗ Not synced to the dev store, their last sync failed (1):\n    • sections/header.liquid\n");

  // The next batch, of another file, sends it first; its success clears it on the pages.
  runKeeping({write("assets/theme.css", FileKind::css)});
  const auto l = lines();
  ASSERT_EQ(l.size(), 3u);
  EXPECT_EQ(l[0], at("UPDATE sections/header.liquid (full reload)"));
  EXPECT_EQ(l[1], at("UPDATE assets/theme.css (hot reload)"));
  EXPECT_THAT(l[2], MatchesRegex(at("2 files synced in [0-9]+ms")));
  EXPECT_EQ(platform.file(store, "sections/header.liquid"), "x");
  EXPECT_THAT(cleared, ElementsAre("sections/header.liquid"));
  EXPECT_THAT(pushed, ElementsAre(R"({"file":"sections/header.liquid","type":"liquid"})"));
  EXPECT_THAT(unsynced.files(), IsEmpty());
  EXPECT_EQ(unsyncedReport(unsynced), "");

  // A success of a file that never failed clears nothing.
  runKeeping({write("assets/theme.css", FileKind::css)});
  EXPECT_THAT(cleared, ElementsAre("sections/header.liquid"));
}

TEST_F(ChangeBatches, ANewerChangeOfAFailedFileReplacesItsRetry) {
  runKeeping({removal("snippets/never.liquid", FileKind::liquid), write("assets/ok.css", FileKind::css)});
  EXPECT_THAT(unsynced.files(), ElementsAre("snippets/never.liquid"));
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_THAT(shown[0], testing::StartsWith("snippets/never.liquid: delete failed (404): "));

  // Saved again: uploaded once, not deleted.
  runKeeping({write("snippets/never.liquid", FileKind::liquid)});
  EXPECT_THAT(lines(), ElementsAre(at("UPDATE snippets/never.liquid (full reload)")));
  EXPECT_EQ(platform.count("DELETE", "/api/developer/stores/" + store + "/files/snippets/never.liquid"), 1u);
  EXPECT_THAT(cleared, ElementsAre("snippets/never.liquid"));
  EXPECT_THAT(unsynced.files(), IsEmpty());
}

TEST_F(ChangeBatches, FailuresOfTheInitialSyncAreKeptLikeABatchsFailures) {
  testkit::writeFile(theme / "layout/theme.liquid", "l");
  testkit::writeFile(theme / "assets/theme.css", "c");
  platform.injectFault("PUT", kFiles, {.status = 413, .body = "file too large", .contentType = "text/plain", .times = 2});
  const auto r = initialPush(*c, store, theme, matcher);
  ASSERT_EQ(r.failed, 2);
  ASSERT_EQ(r.failures.size(), 2u);
  keepInitialFailures(keeping(), r.failures);
  EXPECT_THAT(unsynced.files(), ElementsAre("assets/theme.css", "layout/theme.liquid"));
  EXPECT_THAT(shown, testing::UnorderedElementsAre("assets/theme.css: upload failed (413): file too large",
                                                   "layout/theme.liquid: upload failed (413): file too large"));

  runKeeping({write("sections/new.liquid", FileKind::liquid)});
  EXPECT_THAT(lines(), ElementsAre(at("UPDATE assets/theme.css (hot reload)"), at("UPDATE layout/theme.liquid (full reload)"),
                                   at("UPDATE sections/new.liquid (full reload)"),
                                   MatchesRegex(at("3 files synced in [0-9]+ms"))));
  EXPECT_THAT(cleared, ElementsAre("assets/theme.css", "layout/theme.liquid"));
  EXPECT_EQ(platform.file(store, "layout/theme.liquid"), "l");
}

// ---- the retry timer ----

class UnsyncedRetries : public ChangeBatches {
 protected:
  std::size_t uploads(const std::string& rel) const {
    std::size_t n = 0;
    for (const auto& p : uploadedPaths()) n += p == rel;
    return n;
  }
  void SetUp() override {
    ChangeBatches::SetUp();
    kept.emplace(keeping());
  }
  std::optional<ChangeSync> kept;  // once the client is made
  const ChangeSync& sync() const { return *kept; }
};

TEST_F(UnsyncedRetries, AKeptFileReachesTheStoreWithoutASaveAndAnOutageStaysQuiet) {
  const std::string files = "/api/developer/stores/" + store + "/files";
  platform.injectFault("PUT", files, {.status = 503, .body = "down", .contentType = "text/plain", .times = 3});
  platform.injectFault("PUT", files, {.status = 500, .body = "boom", .contentType = "text/plain"});
  UnsyncedRetry retry(sync(), {.first = 10ms, .longest = 40ms});
  ASSERT_TRUE(retry.start());
  retry.batchHandler()({write("sections/header.liquid", FileKind::liquid, "h")});

  // Two failures with "down" after the save's, then "boom" again and again.
  ASSERT_TRUE(waitUntil([&] { return uploads("sections/header.liquid") >= 7; }));
  platform.clearFaults();  // the platform is back
  ASSERT_TRUE(waitUntil([&] { return platform.files(store).contains("sections/header.liquid"); }));
  retry.stop();  // lets the retry under way finish its lines

  EXPECT_EQ(platform.file(store, "sections/header.liquid"), "h");
  EXPECT_THAT(lines(), ElementsAre(at("UPDATE ✗ sections/header.liquid: upload failed (503): down"),
                                   at("UPDATE ✗ sections/header.liquid: upload failed (500): boom"),
                                   at("UPDATE sections/header.liquid (full reload)")));
  EXPECT_THAT(shown, ElementsAre("sections/header.liquid: upload failed (503): down",
                                 "sections/header.liquid: upload failed (500): boom"));
  EXPECT_THAT(cleared, ElementsAre("sections/header.liquid"));
  EXPECT_THAT(pushed, ElementsAre(R"({"file":"sections/header.liquid","type":"liquid"})"));
  EXPECT_EQ(platform.cacheInvalidations(store), 1);
  EXPECT_THAT(unsynced.files(), IsEmpty());

  // Nothing kept: the timer sends nothing more.
  const auto sent = platform.requests().size();
  retry.batchHandler()({});
  EXPECT_EQ(platform.requests().size(), sent);
}

TEST_F(UnsyncedRetries, RetriesAndBatchesNeverOverlap) {
  // Every upload is slow and fails: a retry is under way nearly all the time.
  platform.injectFault("PUT", kFiles, {.status = 500, .body = "boom", .contentType = "text/plain", .delay = 30ms});
  UnsyncedRetry retry(sync(), {.first = 1ms, .longest = 1ms});
  ASSERT_TRUE(retry.start());
  const auto handle = retry.batchHandler();
  handle({write("sections/kept.liquid", FileKind::liquid)});
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(waitUntil([&] { return platform.delayedRequests() > 0; }));
    handle({write("snippets/s" + std::to_string(i) + ".liquid", FileKind::liquid)});
  }
  retry.stop();
  EXPECT_EQ(platform.peakConcurrentRequests(), 1u);
  EXPECT_GE(uploads("sections/kept.liquid"), 7u);
}

TEST_F(UnsyncedRetries, AStopDoesNotWaitOutTheBackoff) {
  platform.injectFault("PUT", kFiles, {.status = 500, .body = "boom", .contentType = "text/plain"});
  auto retry = std::make_unique<UnsyncedRetry>(sync(), RetryBackoff{.first = 1h, .longest = 1h});
  ASSERT_TRUE(retry->start());
  retry->batchHandler()({write("sections/header.liquid", FileKind::liquid)});
  auto stopped = std::async(std::launch::async, [&] { retry->stop(); });
  ASSERT_EQ(stopped.wait_for(10s), std::future_status::ready) << "the stop waited for the backoff";
  EXPECT_EQ(uploads("sections/header.liquid"), 1u);
  EXPECT_THAT(unsynced.files(), ElementsAre("sections/header.liquid"));
}

TEST(DevLines, NoticesAreWholeLines) {
  std::ostringstream s;
  support::LineWriter o(s);
  const auto tell = noticeHandler(o);
  tell(watcher::Notice::overflow, "");
  tell(watcher::Notice::unwatched, "sections/new: watch /t/sections/new: permission denied");
  std::vector<std::string> lines;
  std::istringstream in(s.str());
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_THAT(lines[0], testing::AllOf(testing::HasSubstr("missed"), testing::HasSubstr("again")));
  EXPECT_EQ(lines[1],
            "  ⚠ Not watching sections/new: watch /t/sections/new: permission denied. Changes there are not sent.");
}

}  // namespace
}  // namespace quorva::cmd
