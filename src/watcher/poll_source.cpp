// The notification source that looks instead of listening: every interval it
// lists the directories it was given and compares each entry with what it saw
// the last time. It works wherever the files can be read, which is its point:
// on network shares and on folders shared by a host, the system's
// notifications never hear of changes made on the other side.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "support/os_error.h"
#include "support/unique_fd.h"
#include "watcher/notification_source.h"
#include "watcher/pending.h"

namespace quorva::watcher {

namespace fs = std::filesystem;

namespace {

// What tells one version of an entry from another. The change time is there
// because a change of permissions alone moves nothing else; the inode because
// a save by rename may leave size and modification time as they were.
struct Stamp {
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  timespec changed{};
  mode_t mode = 0;
  std::uint64_t seenInLook = 0;  // the number of the last look that found it

  bool isDir() const { return S_ISDIR(mode); }
  bool sameAs(const Stamp& o) const {
    return inode == o.inode && size == o.size && modified.tv_sec == o.modified.tv_sec &&
           modified.tv_nsec == o.modified.tv_nsec && changed.tv_sec == o.changed.tv_sec &&
           changed.tv_nsec == o.changed.tv_nsec && mode == o.mode;
  }
};

// Entry name → its stamp; looked up by a name read from the directory without copying it.
using Listing = std::map<std::string, Stamp, std::less<>>;

// Calls `visit(name, stamp)` for each entry of `dir`, links not followed.
// Returns 0, or the errno of opening the directory.
template <class Visit>
int forEachEntry(const std::string& dir, Visit&& visit) {
  support::UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return errno;
  DIR* d = ::fdopendir(fd.get());
  if (d == nullptr) return errno;
  const int dfd = fd.release();
  while (const dirent* e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    // Gone between the listing and the look: it is not there.
    if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    visit(name, Stamp{st.st_ino, st.st_size, st.st_mtim, st.st_ctim, st.st_mode});
  }
  ::closedir(d);
  return 0;
}

std::uint32_t created(const Stamp& s) { return kCreated | (s.isDir() ? kIsDirectory : 0u); }

class PollSource final : public NotificationSource {
 public:
  explicit PollSource(std::chrono::milliseconds interval) : interval_(interval), next_(Clock::now() + interval) {}

  Result<> add(const fs::path& dir) override {
    Listing listing;
    const int err = forEachEntry(dir.string(), [&](std::string_view name, const Stamp& s) { listing.emplace(name, s); });
    if (err != 0) return std::unexpected(support::osError("watch", dir, err));
    if (root_.empty()) root_ = dir.string();
    dirs_[dir.string()] = std::move(listing);
    return {};
  }

  std::optional<Result<std::vector<Notification>>> wait() override {
    for (;;) {
      if (!sleepUntil(next_)) return std::nullopt;
      // Looks keep their cadence however long one takes, so a change is found
      // within one interval of being made; a look that overran is not made up for.
      next_ += interval_;
      if (const auto now = Clock::now(); next_ <= now) next_ = now + interval_;
      std::vector<Notification> out = look();
      if (out.empty()) continue;
      // Look again at once until a look finds nothing new, and hand over all
      // that was found together: a burst that spans a look (a checkout, a
      // copy), or a file caught half-written, then ends in one batch however
      // long a look takes. A writer that never pauses still gets its changes
      // handed over every kMostHeld.
      const auto giveBy = Clock::now() + kMostHeld;
      while (Clock::now() < giveBy) {
        if (!sleepUntil(Clock::now() + kLookAgain)) return std::nullopt;
        std::vector<Notification> more = look();
        if (more.empty()) break;
        out.insert(out.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
      }
      return Result<std::vector<Notification>>(std::move(out));
    }
  }

  void close() override {
    std::lock_guard lock(mu_);
    closed_ = true;
    wake_.notify_all();
  }

 private:
  static constexpr std::chrono::milliseconds kLookAgain{5};
  static constexpr std::chrono::milliseconds kMostHeld{2000};

  // False once closed.
  bool sleepUntil(Clock::time_point t) {
    std::unique_lock lock(mu_);
    return !wake_.wait_until(lock, t, [&] { return closed_; });
  }

  // One look at every directory, updating what was seen in place: at rest a
  // look allocates nothing.
  std::vector<Notification> look() {
    std::vector<Notification> out;
    ++looks_;
    // Dropping a tree erases other directories' listings, and a directory may
    // vanish while its parent is looked at: walk by name, never by a held iterator.
    std::string at;
    for (auto it = dirs_.begin(); it != dirs_.end(); it = dirs_.upper_bound(at)) {
      at = it->first;
      Listing& listing = it->second;  // only other directories' listings are ever erased below
      const int err = forEachEntry(at, [&](std::string_view name, const Stamp& now) {
        auto e = listing.find(name);
        if (e == listing.end()) {
          e = listing.emplace(name, now).first;
          out.push_back({at + "/" + e->first, created(now)});
        } else if (!e->second.sameAs(now)) {
          changed(at + "/" + e->first, e->second, now, out);
          e->second = now;
        }
        e->second.seenInLook = looks_;
      });
      if (err != 0) {
        if (at == root_) {
          out.push_back({at, kRootGone});
          dirs_.clear();
          return out;
        }
        // Its parent tells of its going too, unless the parent is not looked at.
        if (err == ENOENT || err == ENOTDIR) dropTree(at, out);
        continue;
      }
      for (auto e = listing.begin(); e != listing.end();) {
        if (e->second.seenInLook == looks_) {
          ++e;
          continue;
        }
        gone(at + "/" + e->first, e->second, out);
        e = listing.erase(e);
      }
    }
    return out;
  }

  void changed(const std::string& path, const Stamp& was, const Stamp& now, std::vector<Notification>& out) {
    if (now.inode != was.inode || now.isDir() != was.isDir()) {
      // Another entry under the same name: the old one went, this one came.
      if (was.isDir() || now.isDir()) gone(path, was, out);
      out.push_back({path, created(now)});
    } else if (!now.isDir()) {
      out.push_back({path, kWritten});
    }
  }

  // An entry no longer there; a directory takes what was seen below it along.
  void gone(const std::string& path, const Stamp& was, std::vector<Notification>& out) {
    if (was.isDir()) dropTree(path, out);
    out.push_back({path, kRemoved | (was.isDir() ? kIsDirectory : 0u)});
  }

  // Forgets the directories at and below `path`, telling each file seen there as removed.
  void dropTree(const std::string& path, std::vector<Notification>& out) {
    for (auto it = dirs_.lower_bound(path); it != dirs_.end();) {
      const std::string& p = it->first;
      if (!p.starts_with(path)) break;
      // Sorted by text, "a-b/…" lies between "a" and "a/…": pass over what only shares the prefix.
      if (p.size() > path.size() && p[path.size()] != '/') {
        ++it;
        continue;
      }
      for (const auto& [name, stamp] : it->second)
        if (!stamp.isDir()) out.push_back({p + "/" + name, kRemoved});
      it = dirs_.erase(it);
    }
  }

  const std::chrono::milliseconds interval_;
  // Touched only by the thread that calls add() and wait().
  std::map<std::string, Listing> dirs_;  // directory path → its entries as last seen
  std::string root_;
  Clock::time_point next_;  // when the next look is due
  std::uint64_t looks_ = 0;

  std::mutex mu_;
  std::condition_variable wake_;
  bool closed_ = false;
};

}  // namespace

std::unique_ptr<NotificationSource> newPollingSource(std::chrono::milliseconds interval) {
  return std::make_unique<PollSource>(interval);
}

}  // namespace quorva::watcher
