#pragma once
// Keeping the dev store's copy of a theme equal to the local directory during
// `theme dev`: the initial sync of every theme file, and the handler that
// sends each batch of changes from the watcher. The session command wires
// these to the preview server's live-reload queue.

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "api/client.h"
#include "ignore/ignore.h"
#include "support/line_writer.h"
#include "sync/ledger.h"
#include "watcher/watcher.h"

namespace quorva::cmd {

inline constexpr int kUploadSlots = 5;

// One file whose upload failed, and the error's text.
struct SyncFailure {
  std::string relPath;
  std::filesystem::path absPath;
  std::string message;
};

struct InitialPushResult {
  int total = 0;  // the files sent
  int failed = 0;
  std::vector<SyncFailure> failures{};  // in no particular order
  int unchanged = 0;  // the files left out as unchanged
};

// What the initial sync does with the sync record; by default, nothing.
struct InitialSyncRecord {
  sync::Ledger* ledger = nullptr;  // receives every upload that arrived
  // Whether a file is left out as unchanged since the record; empty: none is.
  std::function<bool(const std::string& relPath, const std::filesystem::path& path)> unchanged{};
};

// The theme files of `themeDir` (absolute paths, walk order), collected as
// `theme push` collects them; a link leading outside the theme is left out and
// named to `onOutsideLink`.
using OutsideLinkHandler = std::function<void(const std::string& relPath)>;
std::vector<std::filesystem::path> collectDevFiles(const std::filesystem::path& themeDir,
                                                   const ignore::Matcher& matcher,
                                                   const OutsideLinkHandler& onOutsideLink = {});

// Uploads every collected file, at most kUploadSlots at a time, and waits for
// all of them. Prints nothing; failures are counted and kept. Each upload is bounded
// by the client's time limit, so a platform that hangs still lets this end.
InitialPushResult initialPush(const api::Client& client, const std::string& store,
                              const std::filesystem::path& themeDir, const ignore::Matcher& matcher,
                              const OutsideLinkHandler& onOutsideLink = {}, const InitialSyncRecord& record = {});

// "  Syncing files to dev store..." (no line end), the initial push, then the
// result line that returns to the start of that line and overwrites it.
InitialPushResult initialSync(const api::Client& client, const std::string& store,
                              const std::filesystem::path& themeDir, const ignore::Matcher& matcher, support::LineWriter& out,
                              const OutsideLinkHandler& onOutsideLink = {}, const InitialSyncRecord& record = {});

using PushEventFunc = std::function<void(std::string)>;
using NowFunc = std::function<std::chrono::system_clock::time_point()>;

// The files whose last sync failed during a session: each is sent again with
// the next batch, or by the retry timer, until it syncs, and they are named
// when the session stops. The flusher thread, the retry thread and the thread
// that ends the session share it.
class UnsyncedFiles {
 public:
  // A later failure of the same file replaces it; whether the file was kept
  // already with the same message.
  bool failed(const watcher::Event& event, const std::string& message = "");
  // Forgets `relPath`; whether it was kept.
  bool synced(const std::string& relPath);
  // The kept changes of the files that `batch` does not name, in path order.
  std::vector<watcher::Event> retries(const std::vector<watcher::Event>& batch) const;
  std::vector<std::string> files() const;  // in path order

 private:
  struct Kept {
    watcher::Event event;
    std::string message;
  };
  mutable std::mutex mutex_;
  std::map<std::string, Kept> events_;
};

// The lines that name the files still not synced; "" when there are none.
std::string unsyncedReport(const UnsyncedFiles& unsynced);

using SyncFailedFunc = std::function<void(const std::string& relPath, const std::string& message)>;
using SyncClearedFunc = std::function<void(const std::string& relPath)>;

struct ChangeSync {
  const api::Client& client;
  std::string store;
  bool noDelete = false;
  support::LineWriter& out;
  PushEventFunc pushEvent;  // hands a live-reload event text to the preview server; must not block
  NowFunc now;              // the clock of the time stamps in the printed lines
  UnsyncedFiles* unsynced = nullptr;  // none: a failure is only printed
  // Tell the open pages that a file failed, and that a kept file synced at
  // last; neither may block.
  SyncFailedFunc showFailure{};
  SyncClearedFunc clearFailure{};
  sync::Ledger* ledger = nullptr;  // the sync record, kept as files are sent; null: none
  // A changed file is sent only if the initial collection would have taken
  // it from `themeDir` under these rules; null: every change is sent.
  const ignore::Matcher* matcher = nullptr;
  std::filesystem::path themeDir{};
};

// Sends one batch, after the kept changes of the files it does not name:
// uploads and deletions one after another with a line each, then, if any
// succeeded, one cache invalidation and one live-reload event. The event is
// the batch's last one that is not a stylesheet, so the page reloads; only a
// batch of stylesheets alone has them refreshed in place.
// Returns how many files it synced.
int syncChangeBatch(const ChangeSync& sync, const std::vector<watcher::Event>& batch);

// Sends the kept changes again as a batch of their own; a file that fails
// again with the message it was kept with is neither printed nor shown again,
// so that an outage stays quiet. Returns how many files it synced.
int retryUnsynced(const ChangeSync& sync);

// The wait before the retry timer sends the kept changes again: `first`,
// doubled after each retry that synced nothing, at most `longest`; back to
// `first` whenever a file syncs.
struct RetryBackoff {
  std::chrono::milliseconds first{2000};
  std::chrono::milliseconds longest{30000};
};

// So that files whose sync failed reach the store when the platform comes
// back, without waiting for a further save: while any are kept, a thread
// sends them again on the backoff. Its retries and the watcher's batches take
// turns, never overlapping. `sync` must keep `unsynced` and outlive this.
class UnsyncedRetry {
 public:
  explicit UnsyncedRetry(const ChangeSync& sync, RetryBackoff backoff = {});
  ~UnsyncedRetry();  // stops
  UnsyncedRetry(const UnsyncedRetry&) = delete;
  UnsyncedRetry& operator=(const UnsyncedRetry&) = delete;

  // Starts the timer thread; false when no thread could be had, and then the
  // kept changes go only with the next batch.
  bool start();
  // Ends the timer at once, without waiting out its backoff; a retry under
  // way ends first. Nothing is retried after it returns.
  void stop();
  // The watcher's batch function, in turn with the retries; `this` must
  // outlive the watcher.
  watcher::BatchFunc batchHandler();

 private:
  void run();
  void batchDone(int synced);

  const ChangeSync& sync_;
  const RetryBackoff backoff_;
  std::mutex turn_;  // held by whichever of a batch and a retry is sending
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  bool changed_ = false;  // a batch ended since the timer last looked
  bool synced_ = false;   // a batch synced a file since the timer last looked
  std::thread thread_;
};

// Keeps the failures of the initial sync as a batch's failures are kept.
void keepInitialFailures(const ChangeSync& sync, const std::vector<SyncFailure>& failures);

// The watcher's batch function over syncChangeBatch; `sync` must outlive the watcher.
watcher::BatchFunc changeBatchHandler(const ChangeSync& sync);

// {"file":<RelPath>,"type":<Type>}
std::string liveReloadEvent(const watcher::Event& event);

// The line telling the developer what a watcher notice means for their changes.
std::string noticeLine(watcher::Notice notice, const std::string& detail = "");
watcher::NoticeFunc noticeHandler(support::LineWriter& out);

}  // namespace quorva::cmd
