#pragma once
// Keeping the dev store's copy of a theme equal to the local directory during
// `theme dev`: the initial sync of every theme file, and the handler that
// sends each batch of changes from the watcher. The session command wires
// these to the preview server's live-reload queue.

#include <chrono>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "api/client.h"
#include "ignore/ignore.h"
#include "support/line_writer.h"
#include "sync/ledger.h"
#include "watcher/watcher.h"

namespace quorva::cmd {

inline constexpr int kUploadSlots = 5;

struct InitialPushResult {
  int total = 0;  // the files sent
  int failed = 0;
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
// all of them. Prints nothing; failures are only counted. Each upload is bounded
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

struct ChangeSync {
  const api::Client& client;
  std::string store;
  bool noDelete = false;
  support::LineWriter& out;
  PushEventFunc pushEvent;  // hands a live-reload event text to the preview server; must not block
  NowFunc now;              // the clock of the time stamps in the printed lines
  sync::Ledger* ledger = nullptr;  // the sync record, kept as files are sent; null: none
};

// Sends one batch: uploads and deletions one after another with a line each,
// then, if any succeeded, one cache invalidation and one live-reload event
// built from the batch's last event.
void syncChangeBatch(const ChangeSync& sync, const std::vector<watcher::Event>& batch);

// The watcher's batch function over syncChangeBatch; `sync` must outlive the watcher.
watcher::BatchFunc changeBatchHandler(const ChangeSync& sync);

// {"file":<RelPath>,"type":<Type>}
std::string liveReloadEvent(const watcher::Event& event);

// The line telling the developer what a watcher notice means for their changes.
std::string noticeLine(watcher::Notice notice, const std::string& detail = "");
watcher::NoticeFunc noticeHandler(support::LineWriter& out);

}  // namespace quorva::cmd
