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
#include <map>
#include <mutex>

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

  bool isDir() const { return S_ISDIR(mode); }
  bool operator==(const Stamp& o) const {
    return inode == o.inode && size == o.size && modified.tv_sec == o.modified.tv_sec &&
           modified.tv_nsec == o.modified.tv_nsec && changed.tv_sec == o.changed.tv_sec &&
           changed.tv_nsec == o.changed.tv_nsec && mode == o.mode;
  }
};

using Listing = std::map<std::string, Stamp>;  // entry name → its stamp

// A directory's entries, not followed when they are links. Fails with the
// errno of opening the directory.
std::expected<Listing, int> list(const std::string& dir) {
  support::UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return std::unexpected(errno);
  DIR* d = ::fdopendir(fd.get());
  if (d == nullptr) return std::unexpected(errno);
  const int dfd = fd.release();
  Listing out;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    // Gone between the listing and the look: the next round tells.
    if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    out.emplace(name, Stamp{st.st_ino, st.st_size, st.st_mtim, st.st_ctim, st.st_mode});
  }
  ::closedir(d);
  return out;
}

class PollSource final : public NotificationSource {
 public:
  explicit PollSource(std::chrono::milliseconds interval) : interval_(interval) {}

  Result<> add(const fs::path& dir) override {
    auto listing = list(dir.string());
    if (!listing) return std::unexpected(support::osError("watch", dir, listing.error()));
    if (root_.empty()) root_ = dir.string();
    dirs_[dir.string()] = std::move(*listing);
    return {};
  }

  std::optional<Result<std::vector<Notification>>> wait() override {
    auto next = Clock::now() + interval_;
    for (;;) {
      if (!sleepUntil(next)) return std::nullopt;
      std::vector<Notification> out = scan();
      if (out.empty()) {
        next = Clock::now() + interval_;
        continue;
      }
      // Look again at once until a look finds nothing new, and hand over all
      // that was found together: a burst that spans a look (a checkout, a
      // copy), or a file caught half-written, then ends in one batch however
      // long a look takes. A writer that never pauses still gets its changes
      // handed over every kMostHeld.
      const auto giveBy = Clock::now() + kMostHeld;
      while (Clock::now() < giveBy) {
        if (!sleepUntil(Clock::now() + kLookAgain)) return std::nullopt;
        std::vector<Notification> more = scan();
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
  static constexpr std::chrono::milliseconds kLookAgain{10};
  static constexpr std::chrono::milliseconds kMostHeld{2000};

  // False once closed.
  bool sleepUntil(Clock::time_point t) {
    std::unique_lock lock(mu_);
    return !wake_.wait_until(lock, t, [&] { return closed_; });
  }

  std::vector<Notification> scan() {
    std::vector<Notification> out;
    // Dropping a tree erases entries, and a directory may vanish while its
    // parent is looked at: walk by name, never by a held iterator.
    std::string at;
    for (auto it = dirs_.begin(); it != dirs_.end(); it = dirs_.upper_bound(at)) {
      at = it->first;
      auto now = list(at);
      if (!now) {
        if (at == root_) {
          out.push_back({at, kRootGone});
          dirs_.clear();
          return out;
        }
        // Its parent tells of its going unless the parent is not looked at.
        if (now.error() == ENOENT || now.error() == ENOTDIR) dropTree(at, out);
        continue;
      }
      compare(at, it->second, *now, out);
      dirs_[at] = std::move(*now);
    }
    return out;
  }

  void compare(const std::string& dir, const Listing& before, const Listing& after, std::vector<Notification>& out) {
    auto b = before.begin();
    auto a = after.begin();
    while (b != before.end() || a != after.end()) {
      if (a == after.end() || (b != before.end() && b->first < a->first)) {
        gone(dir + "/" + b->first, b->second, out);
        ++b;
      } else if (b == before.end() || a->first < b->first) {
        out.push_back({dir + "/" + a->first, kCreated | (a->second.isDir() ? kIsDirectory : 0u)});
        ++a;
      } else {
        const std::string path = dir + "/" + a->first;
        if (!(a->second == b->second)) {
          if (a->second.inode != b->second.inode || a->second.isDir() != b->second.isDir()) {
            // Another entry under the same name: the old one went, this one came.
            if (b->second.isDir()) gone(path, b->second, out);
            out.push_back({path, kCreated | (a->second.isDir() ? kIsDirectory : 0u)});
          } else if (!a->second.isDir()) {
            out.push_back({path, kWritten});
          }
        }
        ++a;
        ++b;
      }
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
      if (p != path && !(p.starts_with(path) && p.size() > path.size() && p[path.size()] == '/')) {
        // Sorted by text, "a/b" and "a-c/…" may interleave with "a/…": look on while the prefix holds.
        if (!p.starts_with(path)) break;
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

  std::mutex mu_;
  std::condition_variable wake_;
  bool closed_ = false;
};

}  // namespace

std::unique_ptr<NotificationSource> newPollingSource(std::chrono::milliseconds interval) {
  return std::make_unique<PollSource>(interval);
}

}  // namespace quorva::watcher
