// The watcher's logic over a scripted notification source: what it registers,
// what it lets through, what it tells, and how it ends.

#include "watcher/watcher.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "support/scratch.h"
#include "watcher/inotify_limits.h"
#include "watcher/source_choice.h"

namespace quorva::watcher {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Hands out the notifications a test feeds it; can refuse the n-th add and every one after it.
class ScriptedSource final : public NotificationSource {
 public:
  // The default of zero never refuses an add; a positive n refuses the n-th add and every later
  // one.
  explicit ScriptedSource(int failAddNumber = 0) : failAddNumber_(failAddNumber) {}

  Result<> add(const std::filesystem::path& dir) override {
    std::lock_guard lock(mu_);
    ++adds_;
    // With failAddNumber_ 3, the first two adds succeed and are recorded, and the third and all
    // later ones return the ENOSPC watch error without being recorded in added_.
    if (failAddNumber_ > 0 && adds_ >= failAddNumber_) return std::unexpected(watchError(dir, ENOSPC));
    added_.push_back(dir.string());
    return {};
  }
  // Blocks until something is fed or the source is closed, so items fed before close are still
  // handed out first; only a closed, empty queue yields nullopt.
  std::optional<Result<std::vector<Notification>>> wait() override {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return closed_ || !queue_.empty(); });
    if (queue_.empty()) return std::nullopt;
    auto next = std::move(queue_.front());
    queue_.pop_front();
    return next;
  }
  void close() override {
    std::lock_guard lock(mu_);
    closed_ = true;
    cv_.notify_all();
  }

  void feed(Result<std::vector<Notification>> n) {
    std::lock_guard lock(mu_);
    queue_.push_back(std::move(n));
    cv_.notify_all();
  }
  // Returns a copy under the lock, so the test thread can read it while the watcher's thread is
  // still adding.
  std::vector<std::string> added() {
    std::lock_guard lock(mu_);
    return added_;
  }

 private:
  // Guards every field below, which both the watcher's thread and the test thread touch.
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Result<std::vector<Notification>>> queue_;
  bool closed_ = false;
  int failAddNumber_;
  int adds_ = 0;
  std::vector<std::string> added_;
};

// Collects what the watcher hands its callbacks on its own thread, and wakes waitBatches on every
// arrival.
struct Recorder {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::vector<Event>> batches;
  std::vector<Notice> notices;
  // Runs parallel to notices: details[i] is the text that came with notices[i].
  std::vector<std::string> details;

  BatchFunc batchFunc() {
    return [this](std::vector<Event> b) {
      std::lock_guard lock(mu);
      batches.push_back(std::move(b));
      cv.notify_all();
    };
  }
  NoticeFunc noticeFunc() {
    return [this](Notice n, const std::string& detail) {
      std::lock_guard lock(mu);
      notices.push_back(n);
      details.push_back(detail);
      cv.notify_all();
    };
  }
  // Returns false if fewer than n batches arrived before the timeout, so a test can also assert
  // that nothing came.
  bool waitBatches(std::size_t n, std::chrono::milliseconds timeout = 5s) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, timeout, [&] { return batches.size() >= n; });
  }
};

class WatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // "templates" is never named: it exists only as the parent of templates/customers.
    for (const char* d : {"assets", "layout", "node_modules/pkg", "sections", ".git/objects", "templates/customers"})
      std::filesystem::create_directories(root / d);
  }

  // Starts the watcher on its own thread.
  void start(int failAddNumber = 0) {
    auto src = std::make_unique<ScriptedSource>(failAddNumber);
    // The raw pointer is taken before ownership moves into the watcher, and it stays usable only
    // while w lives.
    source = src.get();
    w = std::make_unique<Watcher>(root.path(), matcher, rec.batchFunc(), std::move(src), rec.noticeFunc());
    // Start blocks for as long as the watcher runs, so it runs on its own thread; started is read
    // only after that thread is joined.
    runner = std::thread([this] { started = w->Start(); });
  }
  void stop() {
    w->Stop();
    runner.join();
  }
  void TearDown() override {
    // Tests that joined the runner themselves are not stopped a second time.
    if (runner.joinable()) stop();
  }
  std::string abs(std::string_view rel) { return (root / rel).string(); }

  test::ScratchDir root;
  ignore::Matcher matcher;
  Recorder rec;
  ScriptedSource* source = nullptr;
  std::unique_ptr<Watcher> w;
  std::thread runner;
  Result<> started;
};

TEST_F(WatcherTest, RegistersEveryDirectoryInLexicalOrderButIgnoredOnes) {
  matcher.AddPattern("templates/customers");
  start();
  stop();
  ASSERT_TRUE(started);
  // node_modules and .git are left out although the matcher has no pattern for them, so the
  // watcher skips them itself; templates stays in and only its customers child is dropped.
  EXPECT_THAT(source->added(), ElementsAre(root.path().string(), abs("assets"), abs("layout"), abs("sections"),
                                           abs("templates")));
}

TEST_F(WatcherTest, RegistrationFailureEndsStartWithThatErrorAndNoLoop) {
  // The root and assets register, then layout's add is refused.
  start(/*failAddNumber=*/3);
  // Joining without Stop only works because a failed registration makes Start return on its own.
  runner.join();  // returns by itself: no event loop runs
  ASSERT_FALSE(started);
  EXPECT_THAT(started.error().message, ::testing::HasSubstr("fs.inotify.max_user_watches"));
  EXPECT_THAT(started.error().message, ::testing::HasSubstr("sudo sysctl fs.inotify.max_user_watches="));
  EXPECT_THAT(rec.batches, IsEmpty());
}

TEST_F(WatcherTest, AnIgnoredRootWatchesNothingAndNeverDelivers) {
  // "*" also matches the root, so nothing under it is registered or reported.
  matcher.AddPattern("*");
  start();
  source->feed(std::vector<Notification>{{abs("assets/a.css"), kWritten}});
  // A notification that would otherwise make a batch must not produce one within 400 ms.
  EXPECT_FALSE(rec.waitBatches(1, 400ms));
  stop();
  EXPECT_THAT(source->added(), IsEmpty());
}

TEST_F(WatcherTest, LetsThroughThemeFilesOnlyAndMapsKindsToOperations) {
  start();
  // Dropped here: a non-theme extension, an editor swap file, anything under node_modules, and a
  // path outside the root.
  source->feed(std::vector<Notification>{
      {abs("notes.txt"), kWritten},
      {abs("sections/.header.liquid.swp"), kCreated},
      {abs("node_modules/pkg/index.js"), kWritten},
      {"/elsewhere/x.css", kWritten},
      {abs("assets/LOGO.PNG"), kCreated | kWritten},
      {abs("assets/Theme.CSS"), kAttributes},
      {abs("assets/old.js"), kMovedAway | kCreated},
      {abs("config/settings.json"), kRemoved},
      {abs("layout/theme.liquid"), kWritten},
      {abs("sections/dir.css"), kCreated | kIsDirectory},  // a directory named like a file: gone already, so a file
  });
  ASSERT_TRUE(rec.waitBatches(1));
  stop();
  ASSERT_EQ(rec.batches.size(), 1u);
  // Batch order follows feed order, and extensions match regardless of case. Created beats written
  // (create), attributes alone count as write, moved-away beats created (remove), and a created
  // directory whose path no longer exists is reported as a css file.
  EXPECT_THAT(rec.batches[0],
              ElementsAre(Event{"assets/LOGO.PNG", abs("assets/LOGO.PNG"), FileKind::asset, Operation::create},
                          Event{"assets/Theme.CSS", abs("assets/Theme.CSS"), FileKind::css, Operation::write},
                          Event{"assets/old.js", abs("assets/old.js"), FileKind::js, Operation::remove},
                          Event{"config/settings.json", abs("config/settings.json"), FileKind::json, Operation::remove},
                          Event{"layout/theme.liquid", abs("layout/theme.liquid"), FileKind::liquid, Operation::write},
                          Event{"sections/dir.css", abs("sections/dir.css"), FileKind::css, Operation::create}));
}

TEST_F(WatcherTest, DroppedNotificationsDoNotPostponeAPendingBatch) {
  start();
  source->feed(std::vector<Notification>{{abs("a.css"), kWritten}});
  // Noise more often than the quiet period, for far longer than it: if it restarted the timer nothing would come.
  const auto giveUp = Clock::now() + 3s;
  // Waits 30 ms at a time, which is shorter than the quiet period, and feeds only noise the
  // watcher drops; the loop ends when the batch arrives or after three seconds.
  while (!rec.waitBatches(1, 30ms) && Clock::now() < giveUp)
    source->feed(std::vector<Notification>{{abs("notes.txt"), kWritten}, {abs("node_modules/pkg/x.js"), kWritten}});
  stop();
  ASSERT_EQ(rec.batches.size(), 1u);
  // The noise never shows up in the batch, only the one file fed first.
  EXPECT_EQ(rec.batches[0].at(0).RelPath, "a.css");
}

TEST_F(WatcherTest, ToldOfOverflowAndOfTheRootGoingAndCarriesOnAfterErrors) {
  start();
  // An overflow arrives with an empty path and still yields a notice.
  source->feed(std::vector<Notification>{{"", kOverflow}});
  // A read error from the source must not end the loop: the later notifications are still handled.
  source->feed(std::unexpected(Error{"read inotify: input/output error"}));
  source->feed(std::vector<Notification>{{root.path().string(), kRootGone}, {abs("a.css"), kWritten}});
  ASSERT_TRUE(rec.waitBatches(1));
  stop();
  // The read error produces no notice; only the overflow and the root going do.
  EXPECT_THAT(rec.notices, ElementsAre(Notice::overflow, Notice::rootGone));
  ASSERT_EQ(rec.batches.size(), 1u);
  EXPECT_EQ(rec.batches[0].at(0).RelPath, "a.css");
}

TEST_F(WatcherTest, ANewDirectoryThatCannotBeWatchedIsToldOnce) {
  // Root, assets, layout, sections, templates and templates/customers make six adds, so the
  // seventh add is refused, and so is every add after it.
  start(/*failAddNumber=*/7);  // the six of the tree go in; no new directory does
  // Registration runs on the watcher's thread: the new directories must not be there for it to find.
  const auto deadline = Clock::now() + 5s;
  while (source->added().size() < 6 && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
  ASSERT_EQ(source->added().size(), 6u);
  for (const char* d : {"sections/new", "sections/other"}) {
    std::filesystem::create_directories(root / d);
    source->feed(std::vector<Notification>{{abs(d), kCreated | kIsDirectory}});
  }
  source->feed(std::vector<Notification>{{abs("a.css"), kWritten}});
  ASSERT_TRUE(rec.waitBatches(1));
  stop();
  // Both new directories fail to register, yet only one unwatched notice comes, for the first of
  // them.
  EXPECT_THAT(rec.notices, ElementsAre(Notice::unwatched));
  EXPECT_THAT(rec.details.at(0), ::testing::StartsWith("sections/new: watch " + abs("sections/new") + ": "));
  EXPECT_THAT(rec.details.at(0), ::testing::HasSubstr("fs.inotify.max_user_watches"));
}

TEST_F(WatcherTest, NextBatchWaitsForTheHandlerAndCollectsMeanwhile) {
  std::mutex gate;
  // The test holds the gate, so the first call to the handler blocks until held is released.
  std::unique_lock held(gate);
  std::atomic<int> calls{0};
  auto src = std::make_unique<ScriptedSource>();
  source = src.get();
  w = std::make_unique<Watcher>(
      root.path(), matcher,
      [&](std::vector<Event> b) {
        // Only the first call blocks; the temporary lock_guard is released as soon as it is taken.
        if (calls++ == 0) std::lock_guard wait(gate);  // the first batch is slow
        rec.batchFunc()(std::move(b));
      },
      std::move(src));
  runner = std::thread([this] { started = w->Start(); });
  source->feed(std::vector<Notification>{{abs("a.css"), kWritten}});
  while (calls.load() == 0) std::this_thread::sleep_for(5ms);
  source->feed(std::vector<Notification>{{abs("b.css"), kWritten}});
  source->feed(std::vector<Notification>{{abs("c.css"), kWritten}});
  std::this_thread::sleep_for(300ms);  // well past their quiet period, while the first batch is still busy
  // The second batch is not handed over while the first is still running, even though its quiet
  // period has passed.
  EXPECT_EQ(calls.load(), 1);
  held.unlock();
  ASSERT_TRUE(rec.waitBatches(2));
  stop();
  ASSERT_EQ(rec.batches.size(), 2u);
  // b and c, which arrived while the handler was busy, come together as one second batch.
  EXPECT_EQ(rec.batches[1].size(), 2u);
}

TEST_F(WatcherTest, StopDiscardsPendingEventsAndEndsStartWithoutError) {
  start();
  source->feed(std::vector<Notification>{{abs("a.css"), kWritten}});
  // Stops before the quiet period runs out, so a.css is still pending.
  stop();
  EXPECT_TRUE(started);
  // Gives a late delivery time to show up; the discarded event must never arrive.
  std::this_thread::sleep_for(300ms);
  EXPECT_THAT(rec.batches, IsEmpty());
}

TEST(LimitErrors, NameTheSettingAndHowToRaiseIt) {
  using ::testing::HasSubstr;
  // An ENOSPC watch error names the path, the current max_user_watches value, and the sysctl
  // command to raise it.
  EXPECT_THAT(watchError("/t/a", ENOSPC).message,
              ::testing::AllOf(::testing::StartsWith("watch /t/a: "), HasSubstr("fs.inotify.max_user_watches = "),
                               HasSubstr("sudo sysctl fs.inotify.max_user_watches=")));
  // EMFILE from instanceError does the same for max_user_instances.
  EXPECT_THAT(instanceError(EMFILE).message, ::testing::AllOf(HasSubstr("fs.inotify.max_user_instances = "),
                                                              HasSubstr("sudo sysctl fs.inotify.max_user_instances=")));
  // Other failures keep the system's own words.
  EXPECT_EQ(watchError("/t/a", EACCES).message, "watch /t/a: permission denied");
}

TEST(SourceChoice, PollsWhenAskedOrWhenNotificationsCannotServe) {
  test::ScratchDir dir;
  int made = 0;
  auto working = [&]() -> Result<std::unique_ptr<NotificationSource>> {
    ++made;
    return std::make_unique<ScriptedSource>();
  };
  auto refused = [&]() -> Result<std::unique_ptr<NotificationSource>> {
    ++made;
    return std::unexpected(instanceError(EMFILE));
  };

  // An explicit poll interval is taken as given and the notification factory is never called.
  auto asked = chooseSource(dir.path(), 2s, working);
  EXPECT_EQ(asked.fallback, Fallback::none);
  EXPECT_EQ(asked.pollInterval, 2s);
  EXPECT_EQ(made, 0);  // asked to poll: notifications are not even tried

  // A scratch directory lies on a local file system, where notifications see everything.
  auto local = chooseSource(dir.path(), std::nullopt, working);
  EXPECT_EQ(local.fallback, Fallback::none);
  // A zero poll interval goes with a notification source.
  EXPECT_EQ(local.pollInterval, 0ms);
  // The factory's own source is the one returned.
  EXPECT_NE(dynamic_cast<ScriptedSource*>(local.source.get()), nullptr);

  auto fellBack = chooseSource(dir.path(), std::nullopt, refused);
  // When the factory fails, the choice falls back to a source of another kind with the default
  // interval, and detail carries the factory's error text.
  EXPECT_EQ(fellBack.fallback, Fallback::unavailable);
  EXPECT_EQ(fellBack.pollInterval, kDefaultPollInterval);
  EXPECT_THAT(fellBack.detail, ::testing::HasSubstr("fs.inotify.max_user_instances"));
  ASSERT_NE(fellBack.source, nullptr);
  EXPECT_EQ(dynamic_cast<ScriptedSource*>(fellBack.source.get()), nullptr);
}

TEST(SourceChoice, BlindFileSystemsAreSharesNotLocalDisks) {
  const std::vector<std::pair<unsigned long, std::string>> cases = {
      {0x6969, "nfs"},      {0xFF534D42, "cifs"}, {0xFE534D42, "smb2"}, {0x01021997, "9p"},
      {0x65735546, "fuse"}, {0x786F4256, "vboxsf"},
      // Local ones: ext4, tmpfs, btrfs, xfs, overlay (a container's own layers).
      {0xEF53, ""}, {0x01021994, ""}, {0x9123683E, ""}, {0x58465342, ""}, {0x794C7630, ""},
  };
  for (const auto& [type, name] : cases) {
    // Puts the type number in any failure message, so the case that failed is clear.
    SCOPED_TRACE(type);
    // Share types return a name and local ones an empty string; the table's unsigned values are
    // passed as long.
    EXPECT_EQ(blindFileSystem(static_cast<long>(type)), name);
  }
}

TEST(Categorize, ExtensionsToTypes) {
  const std::vector<std::pair<std::string, FileKind>> cases = {
      {"a/b.css", FileKind::css},   {"x.JS", FileKind::js},      {"settings_data.json", FileKind::json},
      {"t.Liquid", FileKind::liquid}, {"f.woff2", FileKind::asset}, {"i.svg", FileKind::asset},
      {"p.jpeg", FileKind::asset},
  };
  for (const auto& [path, type] : cases) {
    SCOPED_TRACE(path);
    // lowerExtension keeps the dot and lowers the case, so "x.JS" gives ".js" before categorize
    // maps it.
    EXPECT_EQ(categorize(lowerExtension(path)), type);
  }
  // A dot in a directory name does not count as the file's extension.
  EXPECT_EQ(lowerExtension("dir.d/file"), "");
  // Only the last extension counts, lowered.
  EXPECT_EQ(lowerExtension("archive.tar.GZ"), ".gz");
}

}  // namespace
}  // namespace quorva::watcher
