#include "watcher/watcher.h"

#include <sys/stat.h>

#include <algorithm>
#include <thread>

#include "ignore/theme_files.h"
#include "support/text.h"
#include "support/walk.h"

namespace quorva::watcher {

namespace fs = std::filesystem;

FileKind categorize(std::string_view lowerExt) {
  if (lowerExt == ".css") return FileKind::css;
  if (lowerExt == ".js") return FileKind::js;
  if (lowerExt == ".json") return FileKind::json;
  if (lowerExt == ".liquid") return FileKind::liquid;
  return FileKind::asset;
}

std::string lowerExtension(std::string_view path) {
  if (auto slash = path.rfind('/'); slash != std::string_view::npos) path.remove_prefix(slash + 1);
  const auto dot = path.rfind('.');
  if (dot == std::string_view::npos) return "";
  return support::asciiLower(path.substr(dot));
}

Operation operationFor(std::uint32_t kinds) {
  if (kinds & (kRemoved | kMovedAway)) return Operation::remove;
  if (kinds & kCreated) return Operation::create;
  return Operation::write;
}

namespace {

bool isThemeExtension(std::string_view ext) {
  return std::find(std::begin(ignore::kThemeFileExtensions), std::end(ignore::kThemeFileExtensions), ext) !=
         std::end(ignore::kThemeFileExtensions);
}

// "sections/header.liquid" for <dir>/sections/header.liquid, "." for dir itself; nullopt outside it.
std::optional<std::string> relativeTo(const std::string& dir, const std::string& path) {
  if (path == dir) return ".";
  if (path.size() <= dir.size() + 1 || !path.starts_with(dir) || path[dir.size()] != '/') return std::nullopt;
  return path.substr(dir.size() + 1);
}

bool isRealDirectory(const std::string& path) {
  struct stat st;
  // Not followed: a link to a directory is not entered, as the initial walk does not enter one.
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

Watcher::Watcher(fs::path dir, const ignore::Matcher& matcher, BatchFunc onBatch,
                 std::unique_ptr<NotificationSource> source, NoticeFunc onNotice)
    : dir_(std::move(dir)),
      matcher_(matcher),
      onBatch_(std::move(onBatch)),
      onNotice_(std::move(onNotice)),
      fsw_(std::move(source)) {
  // Relative paths are cut from the notifications' paths by text, so the root must carry no trailing "/".
  std::string root = dir_.lexically_normal().string();
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  dir_ = root;
}

Watcher::~Watcher() = default;

Result<> Watcher::addDirs() {
  std::optional<Error> failure;
  auto visit = [&](const support::WalkEntry& entry) -> support::WalkAction {
    if (!entry.isDir) return support::WalkAction::next;
    const std::string rel = entry.relPath.empty() ? "." : entry.relPath;
    if (matcher_.ShouldIgnore(rel, ignore::EntryKind::directory)) return support::WalkAction::skipDir;
    if (auto added = fsw_->add(entry.path); !added) {
      failure = added.error();
      return support::WalkAction::stop;
    }
    return support::WalkAction::next;
  };
  if (auto walked = support::walkDir(dir_, visit); !walked) return walked;
  if (failure) return std::unexpected(std::move(*failure));
  return {};
}

Result<> Watcher::Start() {
  if (auto added = addDirs(); !added) return added;
  std::thread flushing([this] { flusher(); });
  eventLoop();
  {
    std::lock_guard lock(mu_);
    stopped_ = true;  // the source may have closed on its own: the flusher must end too
  }
  wake_.notify_all();
  flushing.join();
  return {};
}

void Watcher::Stop() {
  {
    std::lock_guard lock(mu_);
    stopped_ = true;
  }
  wake_.notify_all();
  fsw_->close();
}

void Watcher::eventLoop() {
  for (;;) {
    auto received = fsw_->wait();
    if (!received) return;
    // Errors the source reports while running leave watching as it is.
    if (!*received) continue;
    for (const Notification& n : **received) {
      {
        std::lock_guard lock(mu_);
        if (stopped_) return;
      }
      accept(n);
    }
  }
}

void Watcher::accept(const Notification& n) {
  if (n.kinds & kOverflow) return tell(Notice::overflow);
  if (n.kinds & kRootGone) return tell(Notice::rootGone);
  const auto rel = relativeTo(dir_.string(), n.path);
  if (!rel || matcher_.ShouldIgnore(*rel)) return;
  if ((n.kinds & kCreated) && isRealDirectory(n.path)) {
    watchNewTree(n.path, *rel);
    return;
  }
  const std::string ext = lowerExtension(*rel);
  if (!isThemeExtension(ext)) return;
  store(Event{*rel, n.path, categorize(ext), operationFor(n.kinds)});
}

void Watcher::tell(Notice notice, const std::string& detail) {
  if (onNotice_) onNotice_(notice, detail);
}

void Watcher::store(Event event) {
  {
    std::lock_guard lock(mu_);
    pending_.add(std::move(event), Clock::now());
  }
  wake_.notify_all();
}

// A directory that appears may already hold files and directories by the time
// its watch is in place (cp -r, a checkout, a tree moved in): their
// notifications were never sent, so what is found is reported as created.
void Watcher::watchNewTree(const fs::path& absDir, const std::string& relDir) {
  auto visit = [&](const support::WalkEntry& entry) -> support::WalkAction {
    const std::string rel = entry.relPath.empty() ? relDir : relDir + "/" + entry.relPath;
    if (matcher_.ShouldIgnore(rel, entry.isDir ? ignore::EntryKind::directory : ignore::EntryKind::file)) {
      return entry.isDir ? support::WalkAction::skipDir : support::WalkAction::next;
    }
    if (entry.isDir) {
      // A directory that cannot be watched stays unwatched; the rest goes on.
      if (auto added = fsw_->add(entry.path); !added) {
        // Once is enough: past the system's limit every new directory would say the same.
        if (!unwatchedTold_) tell(Notice::unwatched, rel + ": " + added.error().message);
        unwatchedTold_ = true;
        return support::WalkAction::skipDir;
      }
      return support::WalkAction::next;
    }
    const std::string ext = lowerExtension(rel);
    if (isThemeExtension(ext)) store(Event{rel, entry.path.string(), categorize(ext), Operation::create});
    return support::WalkAction::next;
  };
  auto passOver = [](const fs::path&, const Error&) { return support::WalkAction::next; };
  (void)support::walkDir(absDir, visit, passOver);
}

void Watcher::flusher() {
  std::unique_lock lock(mu_);
  for (;;) {
    wake_.wait(lock, [&] { return stopped_ || pending_.deadline(); });
    if (stopped_) return;
    if (!pending_.due(Clock::now())) {
      // Woken early by another event restarting the period, or by the deadline: look again either way.
      wake_.wait_until(lock, *pending_.deadline());
      continue;
    }
    std::vector<Event> batch = pending_.take();
    if (batch.empty()) continue;
    lock.unlock();
    onBatch_(std::move(batch));
    lock.lock();
  }
}

}  // namespace quorva::watcher
