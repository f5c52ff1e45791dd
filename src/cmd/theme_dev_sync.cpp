#include "cmd/theme_dev_sync.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <ostream>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "ignore/theme_files.h"
#include "support/json_output.h"
#include "support/timestamp.h"
#include "support/walk.h"
#include "support/quote.h"

namespace quorva::cmd {

namespace fs = std::filesystem;

std::vector<fs::path> collectDevFiles(const fs::path& themeDir, const ignore::Matcher& matcher,
                                      const std::function<void(const std::string&)>& onOutsideLink) {
  // A walk error ends the collection; what was found up to it is still sent.
  ignore::ThemeFileList found = ignore::collectThemeFiles(themeDir, matcher, onOutsideLink);
  std::vector<fs::path> files;
  files.reserve(found.files.size());
  for (auto& file : found.files) files.push_back(std::move(file.path));
  return files;
}

InitialPushResult initialPush(const api::Client& client, const std::string& store, const fs::path& themeDir,
                              const ignore::Matcher& matcher,
                              const std::function<void(const std::string&)>& onOutsideLink,
                              const InitialSyncRecord& record) {
  std::vector<fs::path> files = collectDevFiles(themeDir, matcher, onOutsideLink);
  const std::size_t collected = files.size();
  if (record.unchanged) {
    std::erase_if(files, [&](const fs::path& file) {
      return record.unchanged(file.lexically_relative(themeDir).generic_string(), file);
    });
  }
  // Each slot is a thread that takes the next file in list order as soon as
  // its upload ends: uploads start in order, at most kUploadSlots at once, and
  // the next one leaves without waiting for a thread to be started.
  std::atomic<std::size_t> next{0};
  std::atomic<int> failed{0};
  std::mutex failuresMutex;
  std::vector<SyncFailure> failures;
  auto uploadInTurn = [&] {
    for (std::size_t i = next.fetch_add(1); i < files.size(); i = next.fetch_add(1)) {
      const std::string rel = files[i].lexically_relative(themeDir).generic_string();
      if (auto sent = sync::uploadRecorded(client, store, rel, files[i], record.ledger); !sent) {
        failed.fetch_add(1);
        std::lock_guard lock(failuresMutex);
        failures.push_back({rel, files[i], sent.error().message});
      }
    }
  };
  std::vector<std::jthread> slots;
  const std::size_t wanted = std::min<std::size_t>(kUploadSlots, files.size());
  for (std::size_t i = 1; i < wanted; ++i) {
    try {
      slots.emplace_back(uploadInTurn);
    } catch (const std::system_error&) {
      break;  // no more threads to be had: fewer slots, the same uploads
    }
  }
  uploadInTurn();  // this thread fills the last slot
  slots.clear();   // joins
  return {static_cast<int>(files.size()), failed.load(), std::move(failures),
          static_cast<int>(collected - files.size())};
}

InitialPushResult initialSync(const api::Client& client, const std::string& store, const fs::path& themeDir,
                              const ignore::Matcher& matcher, support::LineWriter& out,
                              const std::function<void(const std::string&)>& onOutsideLink,
                              const InitialSyncRecord& record) {
  out.write("  Syncing files to dev store...");
  const InitialPushResult r = initialPush(client, store, themeDir, matcher, onOutsideLink, record);
  if (r.failed == 0 && record.unchanged) {
    out.write(fmt::format("\r  ✓ Initial sync: {} files pushed, {} unchanged              \n", r.total, r.unchanged));
  } else if (r.failed == 0) {
    out.write(fmt::format("\r  ✓ Initial sync: {} files pushed              \n", r.total));
  } else {
    out.write(fmt::format("\r  ✗ Initial sync: {} files pushed, {} failed\n", r.total - r.failed, r.failed));
  }
  return r;
}

namespace {

// The browser script tells a stylesheet from anything else by this name.
std::string_view kindName(watcher::FileKind kind) {
  switch (kind) {
    case watcher::FileKind::css: return "css";
    case watcher::FileKind::js: return "js";
    case watcher::FileKind::json: return "json";
    case watcher::FileKind::liquid: return "liquid";
    case watcher::FileKind::asset: break;
  }
  return "asset";
}

}  // namespace

std::string liveReloadEvent(const watcher::Event& event) {
  return support::toCompactJSON(nlohmann::ordered_json{{"file", event.RelPath}, {"type", kindName(event.Kind)}});
}

bool UnsyncedFiles::failed(const watcher::Event& event, const std::string& message) {
  std::lock_guard lock(mutex_);
  auto kept = events_.find(event.RelPath);
  const bool same = kept != events_.end() && kept->second.message == message;
  events_.insert_or_assign(event.RelPath, Kept{event, message});
  return same;
}

bool UnsyncedFiles::synced(const std::string& relPath) {
  std::lock_guard lock(mutex_);
  return events_.erase(relPath) > 0;
}

std::vector<watcher::Event> UnsyncedFiles::retries(const std::vector<watcher::Event>& batch) const {
  std::lock_guard lock(mutex_);
  std::vector<watcher::Event> out;
  for (const auto& [rel, kept] : events_) {
    // A newer change of the file in the batch says what to send now.
    bool named = std::any_of(batch.begin(), batch.end(), [&](const watcher::Event& e) { return e.RelPath == rel; });
    if (!named) out.push_back(kept.event);
  }
  return out;
}

std::vector<std::string> UnsyncedFiles::files() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& [rel, kept] : events_) out.push_back(rel);
  return out;
}

std::string unsyncedReport(const UnsyncedFiles& unsynced) {
  const auto files = unsynced.files();
  if (files.empty()) return "";
  std::string out = fmt::format("  ✗ Not synced to the dev store, their last sync failed ({}):\n", files.size());
  for (const auto& rel : files) out += "    • " + support::terminalText(rel) + "\n";
  return out;
}

namespace {

// Whether a failure already kept with the same message is told again.
enum class Repeats { told, quiet };

// Keeps the failure; whether it is to be told.
bool syncFailed(const ChangeSync& sync, const watcher::Event& event, const std::string& message,
                Repeats repeats = Repeats::told) {
  const bool same = sync.unsynced && sync.unsynced->failed(event, message);
  if (same && repeats == Repeats::quiet) return false;
  if (sync.showFailure) sync.showFailure(event.RelPath, message);
  return true;
}

void syncSucceeded(const ChangeSync& sync, const std::string& relPath) {
  if (sync.unsynced && sync.unsynced->synced(relPath) && sync.clearFailure) sync.clearFailure(relPath);
}

// Why a changed file is not sent, by the rules of the initial collection: a
// line to print, empty for a file left out silently; nothing when it is sent.
std::optional<std::string> skipReason(const ChangeSync& sync, const std::string& relPath) {
  if (!sync.matcher) return std::nullopt;
  switch (ignore::judgeThemeFile(sync.themeDir, relPath, ignore::skipIgnored(*sync.matcher))) {
    case ignore::ThemeFileVerdict::themeFile: return std::nullopt;
    case ignore::ThemeFileVerdict::leftOut: return "";
    case ignore::ThemeFileVerdict::outsideLink: return ignore::outsideLinkWarning(relPath);
    case ignore::ThemeFileVerdict::special:
      // Opening a FIFO would wait for a writer and hold every later change up.
      return "⚠ Skipping " + relPath + ": not a regular file";
  }
  return "";
}

// Any change but a stylesheet needs the page reloaded, whichever came last.
const watcher::Event& reloadSource(const std::vector<watcher::Event>& batch) {
  auto last = std::find_if(batch.rbegin(), batch.rend(), [](const watcher::Event& e) { return e.Kind != watcher::FileKind::css; });
  return last == batch.rend() ? batch.back() : *last;
}

}  // namespace

namespace {

int syncBatch(const ChangeSync& sync, const std::vector<watcher::Event>& changes, Repeats repeats) {
  const auto start = std::chrono::steady_clock::now();
  std::vector<watcher::Event> batch;
  if (sync.unsynced) batch = sync.unsynced->retries(changes);
  batch.insert(batch.end(), changes.begin(), changes.end());
  if (batch.empty()) return 0;
  int synced = 0;
  auto line = [&](std::string_view text) {
    // File names and the platform's messages come from outside: never raw to the terminal.
    sync.out.write(fmt::format("• {} Sync »    {}\n", support::clockTime(sync.now()), support::terminalText(text)));
  };
  for (const watcher::Event& e : batch) {
    if (e.Op != watcher::Operation::remove) {
      if (auto skipped = skipReason(sync, e.RelPath)) {
        if (!skipped->empty()) line(*skipped);
        continue;
      }
      if (auto sent = sync::uploadRecorded(sync.client, sync.store, e.RelPath, e.AbsPath, sync.ledger); !sent) {
        // Kept before it is told: a stop that follows the line must find it.
        if (syncFailed(sync, e, sent.error().message, repeats))
          line(fmt::format("UPDATE ✗ {}: {}", e.RelPath, sent.error().message));
      } else {
        syncSucceeded(sync, e.RelPath);
        line(fmt::format("UPDATE {} ({})", e.RelPath, e.Kind == watcher::FileKind::css ? "hot reload" : "full reload"));
        ++synced;
      }
      continue;
    }
    if (sync.noDelete) continue;
    if (auto deleted = sync.client.DeleteFile(sync.store, e.RelPath); !deleted) {
      if (syncFailed(sync, e, deleted.error().message, repeats))
        line(fmt::format("DELETE ✗ {}: {}", e.RelPath, deleted.error().message));
    } else {
      if (sync.ledger) sync.ledger->forget(e.RelPath);
      syncSucceeded(sync, e.RelPath);
      line(fmt::format("DELETE {}", e.RelPath));
      ++synced;
    }
  }
  if (synced == 0) return 0;
  (void)sync.client.InvalidateCache(sync.store);
  if (sync.pushEvent) sync.pushEvent(liveReloadEvent(reloadSource(batch)));
  if (batch.size() < 2) return synced;
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  line(fmt::format("{} files synced in {}ms", synced, elapsed.count()));
  return synced;
}

}  // namespace

int syncChangeBatch(const ChangeSync& sync, const std::vector<watcher::Event>& changes) {
  return syncBatch(sync, changes, Repeats::told);
}

int retryUnsynced(const ChangeSync& sync) { return syncBatch(sync, {}, Repeats::quiet); }

UnsyncedRetry::UnsyncedRetry(const ChangeSync& sync, RetryBackoff backoff) : sync_(sync), backoff_(backoff) {}

UnsyncedRetry::~UnsyncedRetry() { stop(); }

bool UnsyncedRetry::start() {
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void UnsyncedRetry::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

watcher::BatchFunc UnsyncedRetry::batchHandler() {
  return [this](std::vector<watcher::Event> batch) {
    int synced = 0;
    {
      std::lock_guard turn(turn_);
      synced = syncChangeBatch(sync_, batch);
    }
    batchDone(synced);
  };
}

void UnsyncedRetry::batchDone(int synced) {
  {
    std::lock_guard lock(mutex_);
    changed_ = true;
    if (synced > 0) synced_ = true;
  }
  wake_.notify_all();
}

void UnsyncedRetry::run() {
  auto delay = backoff_.first;
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (!sync_.unsynced || sync_.unsynced->files().empty()) {
      // Nothing to send until a batch fails.
      changed_ = false;
      wake_.wait(lock, [this] { return stopping_ || changed_; });
      delay = backoff_.first;
      synced_ = false;
      continue;
    }
    synced_ = false;
    if (wake_.wait_for(lock, delay, [this] { return stopping_ || synced_; })) {
      // A batch that synced a file shows the platform is back: the wait starts over from the shortest.
      delay = backoff_.first;
      continue;
    }
    lock.unlock();
    int synced = 0;
    {
      std::lock_guard turn(turn_);
      // A stop that came while the turn was awaited sends nothing more.
      bool stopped = false;
      {
        std::lock_guard again(mutex_);
        stopped = stopping_;
      }
      if (!stopped) synced = retryUnsynced(sync_);
    }
    lock.lock();
    delay = synced > 0 ? backoff_.first : std::min(delay * 2, backoff_.longest);
  }
}

void keepInitialFailures(const ChangeSync& sync, const std::vector<SyncFailure>& failures) {
  for (const auto& f : failures) {
    const watcher::Event event{f.relPath, f.absPath.string(),
                               watcher::categorize(watcher::lowerExtension(f.relPath)), watcher::Operation::write};
    syncFailed(sync, event, f.message);
  }
}

watcher::BatchFunc changeBatchHandler(const ChangeSync& sync) {
  return [&sync](std::vector<watcher::Event> batch) { syncChangeBatch(sync, batch); };
}

std::string noticeLine(watcher::Notice notice, const std::string& detail) {
  switch (notice) {
    case watcher::Notice::overflow:
      return "  ⚠ Too many changes at once: some may have been missed. Save a file again to send it.\n";
    case watcher::Notice::rootGone:
      return "  ⚠ The theme directory was removed or moved: changes are no longer watched. Restart theme dev.\n";
    case watcher::Notice::unwatched:
      return "  ⚠ Not watching " + support::terminalText(detail) + ". Changes there are not sent.\n";
  }
  return "";
}

watcher::NoticeFunc noticeHandler(support::LineWriter& out) {
  return [&out](watcher::Notice notice, const std::string& detail) { out.write(noticeLine(notice, detail)); };
}

}  // namespace quorva::cmd
