// The Linux notification source, on inotify.

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>

#include "support/os_error.h"
#include "support/unique_fd.h"
#include "watcher/inotify_limits.h"
#include "watcher/notification_source.h"

namespace quorva::watcher {

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kWatchMask = IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE | IN_MOVED_FROM |
                                     IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

std::string readLimit(const char* file) {
  std::ifstream in(file);
  std::string value;
  in >> value;
  return value.empty() ? "?" : value;
}

std::uint32_t kindsOf(std::uint32_t mask) {
  std::uint32_t kinds = 0;
  if (mask & (IN_CREATE | IN_MOVED_TO)) kinds |= kCreated;
  if (mask & (IN_MODIFY | IN_CLOSE_WRITE)) kinds |= kWritten;
  if (mask & IN_DELETE) kinds |= kRemoved;
  if (mask & IN_MOVED_FROM) kinds |= kMovedAway;
  if (mask & IN_ATTRIB) kinds |= kAttributes;
  if (mask & IN_ISDIR) kinds |= kIsDirectory;
  return kinds;
}

class InotifySource final : public NotificationSource {
 public:
  InotifySource(support::UniqueFd fd, support::UniqueFd wakeFd) : fd_(std::move(fd)), wakeFd_(std::move(wakeFd)) {}

  Result<> add(const fs::path& dir) override {
    // The root is what the developer named, so a link there is followed; links below it never are.
    const int wd = ::inotify_add_watch(fd_.get(), dir.c_str(), kWatchMask | (rootWd_ < 0 ? 0 : IN_DONT_FOLLOW));
    if (wd < 0) return std::unexpected(watchError(dir, errno));
    // Adding a directory already watched (moved, then seen again) gives back its descriptor: it now lives here.
    dirs_[wd] = dir.string();
    if (rootWd_ < 0) {
      rootWd_ = wd;
      watchParentOf(dir);
    }
    return {};
  }

  std::optional<Result<std::vector<Notification>>> wait() override {
    for (;;) {
      if (closed_.load()) return std::nullopt;
      pollfd fds[2] = {{fd_.get(), POLLIN, 0}, {wakeFd_.get(), POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return Result<std::vector<Notification>>(std::unexpected(support::osError("poll", "inotify", errno)));
      }
      if (closed_.load() || (fds[1].revents & POLLIN)) return std::nullopt;
      if (!(fds[0].revents & POLLIN)) continue;
      alignas(inotify_event) char buffer[64 * 1024];
      const ssize_t n = ::read(fd_.get(), buffer, sizeof buffer);
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        return Result<std::vector<Notification>>(std::unexpected(support::osError("read", "inotify", errno)));
      }
      std::vector<Notification> out;
      for (ssize_t at = 0; at < n;) {
        const auto* ev = reinterpret_cast<const inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
        translate(*ev, out);
      }
      if (!out.empty()) return Result<std::vector<Notification>>(std::move(out));
    }
  }

  void close() override {
    closed_.store(true);
    const std::uint64_t one = 1;
    (void)!::write(wakeFd_.get(), &one, sizeof one);
  }

 private:
  void translate(const inotify_event& ev, std::vector<Notification>& out) {
    if (ev.mask & IN_Q_OVERFLOW) {
      out.push_back({"", kOverflow});
      return;
    }
    if (parentWd_ >= 0 && ev.wd == parentWd_) {
      if (ev.mask & IN_IGNORED) {
        parentWd_ = -1;
      } else if ((ev.mask & (IN_DELETE | IN_MOVED_FROM)) && ev.len > 0 && rootName_ == ev.name) {
        rootGone(out);
      }
      return;
    }
    auto dir = dirs_.find(ev.wd);
    if (dir == dirs_.end()) return;
    if (ev.mask & IN_IGNORED) {
      dirs_.erase(dir);
      return;
    }
    if (ev.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
      // Any other directory's going is told by its parent, under its name.
      if (ev.wd == rootWd_) rootGone(out);
      return;
    }
    std::string path = dir->second;
    if (ev.len > 0) path += "/" + std::string(ev.name);
    if ((ev.mask & IN_MOVED_FROM) && (ev.mask & IN_ISDIR)) forgetTree(path);
    out.push_back({std::move(path), kindsOf(ev.mask)});
  }

  // A removed directory is reported gone only once nothing holds it any more,
  // and the session's own working directory is often the root: so the root's
  // going is also watched for from its parent, by name.
  void watchParentOf(const fs::path& root) {
    fs::path named = root.lexically_normal();
    if (!named.has_filename()) named = named.parent_path();
    if (!named.has_filename() || named.filename() == "..") return;
    rootPath_ = root.string();
    rootName_ = named.filename().string();
    const fs::path parent = named.has_parent_path() ? named.parent_path() : fs::path(".");
    // Added to, never replacing, the mask of a watch the tree might share with it.
    const int wd = ::inotify_add_watch(fd_.get(), parent.c_str(), IN_DELETE | IN_MOVED_FROM | IN_ONLYDIR | IN_MASK_ADD);
    // Unwatchable, or the tree's own: then the root's own notifications are all there is.
    if (wd >= 0 && !dirs_.contains(wd)) parentWd_ = wd;
  }

  void rootGone(std::vector<Notification>& out) {
    if (rootGoneTold_) return;
    rootGoneTold_ = true;
    out.push_back({rootPath_, kRootGone});
  }

  // A directory moved away keeps its watches, which would go on reporting
  // changes under its old name, wherever it went. If it reappears inside the
  // tree it is watched anew under its new name.
  void forgetTree(const std::string& path) {
    for (auto it = dirs_.begin(); it != dirs_.end();) {
      const std::string& p = it->second;
      if (it->first != rootWd_ && (p == path || (p.starts_with(path) && p[path.size()] == '/'))) {
        ::inotify_rm_watch(fd_.get(), it->first);
        it = dirs_.erase(it);
      } else {
        ++it;
      }
    }
  }

  support::UniqueFd fd_;
  support::UniqueFd wakeFd_;
  std::atomic<bool> closed_{false};
  std::map<int, std::string> dirs_;  // watch descriptor → the directory's path
  int rootWd_ = -1;
  int parentWd_ = -1;
  std::string rootPath_, rootName_;
  bool rootGoneTold_ = false;
};

}  // namespace

Error watchError(const fs::path& dir, int err) {
  if (err != ENOSPC) return support::osError("watch", dir, err);
  const std::string setting(kWatchLimitSetting);
  return Error{"watch " + dir.string() + ": the system's limit on watched directories is reached (" + setting +
               " = " + readLimit("/proc/sys/fs/inotify/max_user_watches") + "); raise it with: sudo sysctl " +
               setting + "=524288 (add that setting to /etc/sysctl.conf to keep it), or watch by polling instead " +
               "with: theme dev --poll"};
}

Error instanceError(int err) {
  if (err != EMFILE) return Error{"inotify: " + support::errnoText(err)};
  const std::string setting(kInstanceLimitSetting);
  return Error{"inotify: the system's limit on change watchers per user is reached (" + setting + " = " +
               readLimit("/proc/sys/fs/inotify/max_user_instances") +
               "); close other watching programs or raise it with: sudo sysctl " + setting + "=1024"};
}

Result<std::unique_ptr<NotificationSource>> newNotificationSource() {
  support::UniqueFd fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!fd) return std::unexpected(instanceError(errno));
  support::UniqueFd wakeFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  if (!wakeFd) return std::unexpected(Error{"eventfd: " + support::errnoText(errno)});
  return std::make_unique<InotifySource>(std::move(fd), std::move(wakeFd));
}

}  // namespace quorva::watcher
