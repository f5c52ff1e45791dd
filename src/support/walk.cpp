#include "support/walk.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "support/os_error.h"

namespace quorva::support {

namespace {

enum class Outcome { next, stop, failed };

// Names of a directory's entries in byte order; fails with the system's reason.
Result<std::vector<std::string>> readNames(const std::filesystem::path& dir) {
  DIR* handle = ::opendir(dir.c_str());
  if (handle == nullptr) return std::unexpected(osError("open", dir, errno));
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(handle);
    if (entry == nullptr) {
      const int err = errno;
      ::closedir(handle);
      if (err != 0) return std::unexpected(osError("readdirent", dir, err));
      break;
    }
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
  // std::string compares as unsigned bytes, which is the order we promise.
  std::sort(names.begin(), names.end());
  return names;
}

void fillFromStat(WalkEntry& entry, const struct stat& st) {
  entry.isDir = S_ISDIR(st.st_mode);
  entry.isSymlink = S_ISLNK(st.st_mode);
  entry.isRegular = S_ISREG(st.st_mode);
  entry.size = entry.isRegular ? static_cast<std::uint64_t>(st.st_size) : 0;
}

class Walker {
 public:
  Walker(const WalkVisitor& visit, const WalkErrorHandler& onError) : visit_(visit), onError_(onError) {}

  Error takeError() { return std::move(error_); }

  // Walks the contents of a directory already visited.
  Outcome walkContents(const std::filesystem::path& dir, const std::string& relDir) {
    auto names = readNames(dir);
    if (!names) return handleError(dir, names.error());
    return walkNames(dir, relDir, *names);
  }

  Outcome walkNames(const std::filesystem::path& dir, const std::string& relDir,
                    const std::vector<std::string>& names) {
    for (const std::string& name : names) {
      WalkEntry entry;
      entry.path = dir / name;
      entry.relPath = relDir.empty() ? name : relDir + "/" + name;
      struct stat st;
      if (::lstat(entry.path.c_str(), &st) != 0) {
        // Removed since the directory was read: there is nothing left to visit.
        if (errno == ENOENT) continue;
        const Outcome o = handleError(entry.path, osError("lstat", entry.path, errno));
        if (o == Outcome::next) continue;
        return o;
      }
      fillFromStat(entry, st);
      const WalkAction action = visit_(entry);
      if (action == WalkAction::stop) return Outcome::stop;
      if (entry.isDir && action == WalkAction::next) {
        const Outcome o = walkContents(entry.path, entry.relPath);
        if (o != Outcome::next) return o;
      }
    }
    return Outcome::next;
  }

 private:
  Outcome handleError(const std::filesystem::path& path, Error error) {
    if (!onError_) {
      error_ = std::move(error);
      return Outcome::failed;
    }
    switch (onError_(path, error)) {
      case WalkAction::stop: return Outcome::stop;
      case WalkAction::skipDir:
      case WalkAction::next: return Outcome::next;
    }
    return Outcome::next;
  }

  const WalkVisitor& visit_;
  const WalkErrorHandler& onError_;
  Error error_;
};

}  // namespace

Result<> walkDir(const std::filesystem::path& root, const WalkVisitor& visit, const WalkErrorHandler& onError) {
  WalkEntry entry;
  entry.path = root;
  struct stat st;
  // The root is what the caller named, so a link there is followed; links
  // below it are reported as links and never entered.
  if (::stat(root.c_str(), &st) != 0) return std::unexpected(osError("stat", root, errno));
  fillFromStat(entry, st);

  const WalkAction action = visit(entry);
  if (!entry.isDir || action != WalkAction::next) return {};

  // An unreadable root fails the walk whatever the error handler would say.
  auto names = readNames(root);
  if (!names) return std::unexpected(names.error());
  Walker walker(visit, onError);
  if (walker.walkNames(root, "", *names) == Outcome::failed) return std::unexpected(walker.takeError());
  return {};
}

}  // namespace quorva::support
