#pragma once
// Turns the file-change notifications of a theme directory into batches of
// theme-file events: one event per changed file, handed over once no new
// change has arrived for a quiet period.

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "ignore/ignore.h"
#include "support/error.h"
#include "watcher/event.h"
#include "watcher/notification_source.h"
#include "watcher/pending.h"

namespace quorva::watcher {

// The kind of file for a lower-cased extension (".css"); an asset for any other.
FileKind categorize(std::string_view lowerExt);
// The last element's text from its last "." on, lower-cased; "" when it has none.
std::string lowerExtension(std::string_view path);
// Removal, creation or a write for a notification's kinds, in that priority.
Operation operationFor(std::uint32_t kinds);

// What the watcher tells besides batches: things the developer must know
// because changes may not reach the store.
enum class Notice {
  overflow,   // the system dropped notifications; changes may have been missed
  rootGone,   // the theme directory itself was removed or moved away
  unwatched,  // a directory that appeared could not be watched (told once per run)
};

using BatchFunc = std::function<void(std::vector<Event>)>;
// `detail` is empty but for `unwatched`: the directory's relative path, ": " and why.
using NoticeFunc = std::function<void(Notice, const std::string& detail)>;

// Its source comes from chooseSource (watcher/source_choice.h).
class Watcher {
 public:
  // `dir` absolute; `matcher` must outlive the watcher. Nothing is watched before Start().
  Watcher(std::filesystem::path dir, const ignore::Matcher& matcher, BatchFunc onBatch,
          std::unique_ptr<NotificationSource> source, NoticeFunc onNotice = {});
  ~Watcher();
  Watcher(const Watcher&) = delete;
  Watcher& operator=(const Watcher&) = delete;

  // Registers the tree's directories, then delivers batches until Stop().
  // Returns the registration error unchanged (nothing is ever delivered then),
  // else nothing once stopped or once the source has closed. Blocks the caller.
  Result<> Start();
  // Ends Start() and its flusher; no batch starts after it returns. Pending
  // events are discarded. Safe from any thread but the one running Start().
  void Stop();

 private:
  Result<> addDirs();
  void watchNewTree(const std::filesystem::path& absDir, const std::string& relDir);
  void eventLoop();
  void accept(const Notification& n);
  void store(Event event);
  void tell(Notice notice, const std::string& detail = "");
  void flusher();

  std::filesystem::path dir_;
  const ignore::Matcher& matcher_;
  BatchFunc onBatch_;
  NoticeFunc onNotice_;
  std::unique_ptr<NotificationSource> fsw_;
  bool unwatchedTold_ = false;  // event-loop thread only

  std::mutex mu_;  // guards everything below
  std::condition_variable wake_;
  bool stopped_ = false;
  PendingChanges pending_;
};

}  // namespace quorva::watcher
