// The watcher on real directories, over each real notification source (inotify
// and polling at its default interval): the saves of real editors and tools
// must arrive as the changes a developer made, each path once, whichever
// source reports them. Timing assertions are generous: these check what
// arrives, not how fast.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "support/scratch.h"
#include "support/unique_fd.h"
#include "support/walk.h"
#include "watcher/source_choice.h"
#include "watcher/watcher.h"

namespace quorva::watcher {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAreArray;

// Operations in words, for compact expectations.
std::string opName(Operation op) {
  switch (op) {
    case Operation::create: return "create";
    case Operation::write: return "write";
    case Operation::remove: break;
  }
  return "remove";
}

// "<dir>/f007.liquid": numbered theme files.
std::string fmtPath(const std::string& dir, int i) {
  char name[32];
  std::snprintf(name, sizeof name, "/f%03d.liquid", i);
  return dir + name;
}

// Memory-backed when the system has it: ten thousand files take a disk with
// discards tens of seconds to delete, and both sources behave the same on either.
fs::path scratchBase() {
  std::error_code ec;
  return fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
}

struct Delivered {
  Clock::time_point at;
  std::vector<Event> events;
};

struct SourceCase {
  std::string name;
  std::function<std::unique_ptr<NotificationSource>()> make;
  // What a file written anew is reported as: inotify tells its write last; polling only sees it appear.
  std::string newFileOp;
  // Whether a file that came and went between two looks is told (as removed). Polling never sees
  // it, and there is nothing to send for it.
  bool toldOfPassingFiles;
  // How often one file of a long checkout may be told. A look can find a file
  // the checkout is still writing, and the next one its last write, when the
  // checkout outlasts a look (a loaded machine); sending it twice is harmless.
  int mostToldInACheckout;
};

const SourceCase kSources[] = {
    {"inotify",
     [] {
       auto made = newNotificationSource();
       if (!made) throw std::runtime_error(made.error().message);
       return std::move(*made);
     },
     "write", true, 1},
    {"poll", [] { return newPollingSource(kDefaultPollInterval); }, "create", false, 2},
};

class RealFilesTest : public ::testing::TestWithParam<SourceCase> {
 protected:
  void TearDown() override { stop(); }

  void start() {
    auto made = std::make_unique<Watcher>(
        root.path(), matcher,
        [this](std::vector<Event> b) {
          std::lock_guard lock(mu);
          batches.push_back({Clock::now(), std::move(b)});
          cv.notify_all();
        },
        GetParam().make(),
        [this](Notice n, const std::string&) {
          std::lock_guard lock(mu);
          notices.push_back(n);
          cv.notify_all();
        });
    w = std::move(made);
    runner = std::thread([this] { started = w->Start(); });
    awaitWatching();
  }

  void stop() {
    if (!runner.joinable()) return;
    w->Stop();
    runner.join();
  }

  // Registration runs on the watcher's thread: the last directory it adds is
  // the walk's last one, so once a file there is reported, all are watched.
  void awaitWatching() {
    fs::path last = root.path();
    (void)support::walkDir(root.path(), [&](const support::WalkEntry& e) {
      if (!e.isDir) return support::WalkAction::next;
      if (matcher.ShouldIgnore(e.relPath.empty() ? "." : e.relPath)) return support::WalkAction::skipDir;
      last = e.path;
      return support::WalkAction::next;
    });
    const fs::path probe = last / "zz-probe.css";
    const auto deadline = Clock::now() + 10s;
    bool seen = false;
    while (!seen && Clock::now() < deadline) {
      test::writeFile(probe, "probe");
      seen = waitFor([&] { return holds(probe.string()); }, 400ms);
    }
    ASSERT_TRUE(seen) << "the watcher never reported " << probe;
    fs::remove(probe);
    ASSERT_TRUE(waitFor([&] { return batches.back().events.back().Op == Operation::remove; }, 5s));
    std::lock_guard lock(mu);
    batches.clear();
  }

  bool holds(const std::string& abs) {
    for (const auto& b : batches)
      for (const auto& e : b.events)
        if (e.AbsPath == abs) return true;
    return false;
  }

  bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 10s) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, timeout, condition);
  }

  // Waits for a first batch (up to `firstWithin`), then until batches stop coming
  // (nothing new for a second), and returns every event delivered.
  std::vector<Event> settle(std::chrono::milliseconds firstWithin = 10s) {
    std::unique_lock lock(mu);
    cv.wait_for(lock, firstWithin, [&] { return !batches.empty(); });
    for (std::size_t seen = batches.size();;) {
      cv.wait_for(lock, 1s, [&] { return batches.size() != seen; });
      if (batches.size() == seen) break;
      seen = batches.size();
    }
    std::vector<Event> all;
    for (const auto& b : batches) all.insert(all.end(), b.events.begin(), b.events.end());
    return all;
  }

  // "path op" per event, for compact expectations.
  static std::vector<std::string> summary(const std::vector<Event>& events) {
    std::vector<std::string> out;
    for (const auto& e : events) out.push_back(e.RelPath + " " + opName(e.Op));
    return out;
  }

  void sh(const std::string& command) {
    const std::string full = "cd '" + root.path().string() + "' && (" + command + ") >/dev/null 2>&1";
    ASSERT_EQ(std::system(full.c_str()), 0) << command;
  }

  test::ScratchDir root{scratchBase()};
  ignore::Matcher matcher;
  std::mutex mu;
  std::condition_variable cv;
  std::vector<Delivered> batches;
  std::vector<Notice> notices;
  std::unique_ptr<Watcher> w;
  std::thread runner;
  Result<> started;
};

TEST_P(RealFilesTest, ThreeQuickSavesAreOneEventDeliveredAfterTheQuietPeriod) {
  test::writeFile(root / "assets/theme.css", "a{}");
  start();
  Clock::time_point lastSave;  // when the last save began: its notifications come after
  for (int i = 0; i < 3; ++i) {
    lastSave = Clock::now();
    test::writeFile(root / "assets/theme.css", "a{color:" + std::to_string(i) + "}");
  }
  ASSERT_TRUE(waitFor([&] { return !batches.empty(); }));
  const auto all = settle();
  EXPECT_THAT(summary(all), ElementsAre("assets/theme.css write"));
  EXPECT_EQ(all[0].Kind, FileKind::css);
  EXPECT_GE(batches[0].at - lastSave, kQuietPeriod);
}

TEST_P(RealFilesTest, TenFilesChangedAtOnceAreOneBatch) {
  start();
  std::vector<std::string> want;
  for (int i = 0; i < 10; ++i) {
    test::writeFile(root / ("snippets/s" + std::to_string(i) + ".liquid"), "x");
    want.push_back("snippets/s" + std::to_string(i) + ".liquid");
  }
  // snippets/ is new: its files may be found by the scan of the new directory or reported by its watch.
  const auto all = settle();
  ASSERT_EQ(batches.size(), 1u);
  std::vector<std::string> got;
  for (const auto& e : all) got.push_back(e.RelPath);
  EXPECT_THAT(got, UnorderedElementsAreArray(want));
}

TEST_P(RealFilesTest, LifecycleOfSingleFiles) {
  test::writeFile(root / "assets/a.css", "a");
  test::writeFile(root / "assets/perm.js", "p");
  start();
  // Created and removed within the quiet period: one removal.
  test::writeFile(root / "assets/brief.css", "b");
  fs::remove(root / "assets/brief.css");
  // A rename: the old name removed, the new one created.
  fs::rename(root / "assets/a.css", root / "assets/b.css");
  // Attributes only.
  fs::permissions(root / "assets/perm.js", fs::perms(0600));
  // Noise: not a theme file, an editor's swap file, an ignored directory.
  test::writeFile(root / "notes.txt", "n");
  test::writeFile(root / "assets/.b.css.swp", "s");
  test::writeFile(root / "node_modules/lib/index.js", "i");
  std::vector<std::string> want = {"assets/a.css remove", "assets/b.css create", "assets/perm.js write"};
  if (GetParam().toldOfPassingFiles) want.push_back("assets/brief.css remove");
  EXPECT_THAT(summary(settle()), UnorderedElementsAreArray(want));
}

TEST_P(RealFilesTest, UnusualNamesArriveAsTheyAre) {
  start();
  const std::string name = "assets/my \"quoted\" filé 'x'.CSS";
  test::writeFile(root / name, "q");
  const auto all = settle();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].RelPath, name);
  EXPECT_EQ(all[0].AbsPath, (root / name).string());
  EXPECT_EQ(all[0].Kind, FileKind::css);
}

TEST_P(RealFilesTest, EditorSavesArriveAsOneChangeOfTheSavedFile) {
  struct Case {
    std::string name;
    std::string command;  // run in the theme directory; saves assets/theme.css
  };
  const std::vector<Case> cases = {
      // vim writes a probe file "4913", renames the original to its backup, writes anew, drops the backup.
      {"vim", "vim -N -u NONE -i NONE -n -es -c 'set writebackup nobackup backupcopy=no' -c 'normal! Goa{}' "
              "-c 'wq' assets/theme.css"},
      // IDEs: write a temporary, move the original away, move the temporary in, delete the original.
      {"safe write", "printf 'b{}' > assets/theme.css___jb_tmp___ && mv assets/theme.css assets/theme.css___jb_old___"
                     " && mv assets/theme.css___jb_tmp___ assets/theme.css && rm assets/theme.css___jb_old___"},
      // sed -i writes a temporary in the same directory and renames it over the file.
      {"sed -i", "sed -i 's/^/s/' assets/theme.css"},
      {"plain write", "printf 'd{}' > assets/theme.css"},
  };
  test::writeFile(root / "assets/theme.css", "a{}\n");
  start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string before = test::readFile(root / "assets/theme.css");
    sh(c.command);
    ASSERT_NE(test::readFile(root / "assets/theme.css"), before);
    const auto all = settle();
    ASSERT_EQ(all.size(), 1u) << ::testing::PrintToString(summary(all));
    EXPECT_EQ(all[0].RelPath, "assets/theme.css");
    EXPECT_NE(all[0].Op, Operation::remove);
    std::lock_guard lock(mu);
    batches.clear();
  }
}

TEST_P(RealFilesTest, CopiedTreeArrivesWhole) {
  test::ScratchDir source{scratchBase()};
  std::vector<std::string> want;
  for (const char* rel : {"a.liquid", "blocks/b.liquid", "blocks/deep/er/c.json", "icons/i.svg", "readme.txt"}) {
    test::writeFile(source / rel, rel);
    if (!std::string_view(rel).ends_with(".txt")) want.push_back(std::string("sections/new/") + rel);
  }
  test::writeFile(root / "sections/keep.liquid", "k");
  start();
  sh("cp -r '" + source.path().string() + "' sections/new");
  // Found by the scan of a new directory ("create") or reported by its watch ("write"), never both.
  std::vector<std::string> got;
  for (const auto& e : settle()) {
    got.push_back(e.RelPath);
    EXPECT_NE(e.Op, Operation::remove) << e.RelPath;
  }
  EXPECT_THAT(got, UnorderedElementsAreArray(want));
  // The copied tree is watched from now on, down to its deepest directory.
  test::writeFile(root / "sections/new/blocks/deep/er/c.json", "{}");
  EXPECT_THAT(summary(settle()), ::testing::Contains("sections/new/blocks/deep/er/c.json write"));
}

TEST_P(RealFilesTest, GitCheckoutOfTwoHundredFilesGivesEachChangedPathOnce) {
  std::map<std::string, std::string> want;  // path → op
  for (int i = 0; i < 200; ++i) test::writeFile(root / fmtPath("sections", i), "main " + std::to_string(i));
  test::writeFile(root / "layout/theme.liquid", "layout");
  sh("git init -q -b main . && git add -A && git -c user.name=t -c user.email=t@t commit -qm main && "
     "git checkout -q -b feature");
  for (int i = 0; i < 190; ++i) test::writeFile(root / fmtPath("sections", i), "feature " + std::to_string(i));
  for (int i = 190; i < 200; ++i) fs::remove(root / fmtPath("sections", i));
  for (int i = 0; i < 10; ++i) test::writeFile(root / fmtPath("blocks", i), "new");
  sh("git add -A && git -c user.name=t -c user.email=t@t commit -qm feature && git checkout -q main");
  start();
  sh("git checkout -q feature");
  const auto all = settle();
  std::map<std::string, int> seen;
  for (const auto& e : all) ++seen[e.RelPath];
  EXPECT_EQ(seen.size(), 210u);
  for (const auto& [path, n] : seen) EXPECT_LE(n, GetParam().mostToldInACheckout) << path;
  for (const auto& e : all) {
    const int i = std::stoi(e.RelPath.substr(e.RelPath.size() - 10, 3));
    const bool removed = e.RelPath.starts_with("sections/") && i >= 190;
    EXPECT_EQ(e.Op == Operation::remove, removed) << e.RelPath << " " << opName(e.Op);
  }
}

TEST_P(RealFilesTest, DirectoryComingAndGoingWithinTheQuietPeriodLeavesWatchingIntact) {
  start();
  sh("mkdir -p tmpdir/inner && printf x > tmpdir/inner/a.css && rm -rf tmpdir");
  // Seen in time or not, the file ends removed.
  for (const auto& e : settle(2s)) EXPECT_EQ(e.Op, Operation::remove) << e.RelPath;
  {
    std::lock_guard lock(mu);
    batches.clear();
  }
  test::writeFile(root / "after.css", "a");
  EXPECT_THAT(summary(settle()), ElementsAre("after.css " + GetParam().newFileOp));
}

TEST_P(RealFilesTest, ThemeDirectoryRemovedIsToldAndStopStillEndsStart) {
  test::writeFile(root / "layout/theme.liquid", "x");
  start();
  fs::remove_all(root.path());
  ASSERT_TRUE(waitFor([&] { return !notices.empty(); }));
  EXPECT_THAT(notices, ElementsAre(Notice::rootGone));
  stop();
  EXPECT_TRUE(started);
}

// `theme dev` usually runs inside its theme directory, which keeps a removed
// directory alive: inotify then never told its going.
TEST_P(RealFilesTest, ThemeDirectoryRemovedWhileSomethingHoldsItIsTold) {
  test::writeFile(root / "layout/theme.liquid", "x");
  const support::UniqueFd held(::open(root.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(held);
  start();
  fs::remove_all(root.path());
  EXPECT_TRUE(waitFor([&] { return !notices.empty(); }));
  stop();
  EXPECT_THAT(notices, ElementsAre(Notice::rootGone));
}

TEST_P(RealFilesTest, TenThousandFilesAtOnceArriveOrTheLossIsTold) {
  for (int i = 0; i < 10000; ++i) test::writeFile(root / fmtPath("assets/bulk", i), "a");
  start();
  for (int i = 0; i < 10000; ++i) test::writeFile(root / fmtPath("assets/bulk", i), "b");
  // On a loaded machine a scan of ten thousand files can take longer than
  // the second settle() waits between two batches: wait for the whole set,
  // or the word of a loss, first.
  waitFor(
      [&] {
        std::set<std::string> seen;
        for (const auto& b : batches)
          for (const auto& e : b.events) seen.insert(e.RelPath);
        return seen.size() >= 10000u || std::find(notices.begin(), notices.end(), Notice::overflow) != notices.end();
      },
      60s);
  const auto all = settle();
  bool overflowed = false;
  {
    std::lock_guard lock(mu);
    overflowed = std::find(notices.begin(), notices.end(), Notice::overflow) != notices.end();
  }
  std::set<std::string> paths;
  for (const auto& e : all) paths.insert(e.RelPath);
  EXPECT_TRUE(paths.size() == 10000u || overflowed) << paths.size() << " of 10000 arrived without a word";
  EXPECT_EQ(paths.size(), all.size()) << "a path was delivered twice";
}

TEST_P(RealFilesTest, NothingIsDeliveredAfterStop) {
  start();
  test::writeFile(root / "pending.css", "p");  // still in its quiet period
  stop();
  EXPECT_TRUE(started);
  test::writeFile(root / "later.css", "l");
  EXPECT_THAT(settle(1s), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Sources, RealFilesTest, ::testing::ValuesIn(kSources),
                         [](const ::testing::TestParamInfo<SourceCase>& info) { return info.param.name; });

}  // namespace
}  // namespace quorva::watcher
