#include "support/atomic_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <expected>
#include <random>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/file_read.h"
#include "support/os_error.h"
#include "support/unique_fd.h"

namespace quorva::support {

namespace {

// Removes the temporary file unless the write got as far as the rename.
class TempFile {
 public:
  explicit TempFile(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    fd_.reset();
    if (!committed_) ::unlink(path_.c_str());
  }

  int fd() const { return fd_.get(); }
  const std::string& path() const { return path_; }

  // Closes the descriptor; returns errno, or 0.
  int close() { return fd_.close(); }
  void commit() { committed_ = true; }

 private:
  std::string path_;
  UniqueFd fd_;
  bool committed_ = false;
};

// A link is written through, as a plain write would: replacing the link
// itself would detach a file the user keeps elsewhere.
std::filesystem::path resolveTarget(const std::filesystem::path& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  std::error_code ec;
  auto resolved = std::filesystem::canonical(path, ec);
  return ec ? path : resolved;
}

std::expected<int, int> createTemp(std::vector<char>& name) {
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno);
  return fd;
}

// mkostemp always creates 0600; here the kernel applies the umask to `mode`
// at creation, so the process-wide umask is never read or changed.
std::expected<int, int> createTempUmasked(std::vector<char>& name, mode_t mode) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static thread_local std::mt19937 rng{std::random_device{}()};
  const std::size_t suffix = name.size() - 1 - 6;  // the "XXXXXX" before the NUL
  for (int attempt = 0; attempt < 100; ++attempt) {
    for (std::size_t i = 0; i < 6; ++i) name[suffix + i] = kLetters[rng() % (sizeof kLetters - 1)];
    const int fd = ::open(name.data(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) return fd;
    if (errno != EEXIST) return std::unexpected(errno);
  }
  return std::unexpected(EEXIST);
}

void syncDirectory(const std::filesystem::path& dir) {
  const UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd) ::fsync(fd.get());  // best effort: the data is already safe in the renamed file
}

}  // namespace

Result<> writeFileAtomic(const std::filesystem::path& path, std::string_view data,
                         std::filesystem::perms mode, ExistingMode existing, NewFileMode rule,
                         SyncToDisk sync) {
  const std::filesystem::path target = resolveTarget(path);

  auto bits = static_cast<mode_t>(mode & std::filesystem::perms::mask);
  bool exact = rule == NewFileMode::exact;
  struct stat st;
  if (::stat(target.c_str(), &st) == 0) {
    exact = true;
    if (S_ISDIR(st.st_mode)) return std::unexpected(osError("open", path, EISDIR));
    // Replacing the file must not get round its protection.
    if (::access(target.c_str(), W_OK) != 0) return std::unexpected(osError("open", path, errno));
    if (existing == ExistingMode::keep) bits = st.st_mode & 07777;
  }

  std::filesystem::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  std::string templ = (dir / ("." + target.filename().string() + ".tmp-XXXXXX")).string();
  std::vector<char> name(templ.begin(), templ.end());
  name.push_back('\0');
  auto created = exact ? createTemp(name) : createTempUmasked(name, bits);
  if (!created) return std::unexpected(osError("open", path, created.error()));
  TempFile temp(name.data(), *created);

  // Set explicitly: the umask must not change the mode the file ends up with.
  if (exact && ::fchmod(temp.fd(), bits) != 0) return std::unexpected(osError("chmod", path, errno));
  if (int err = writeAll(temp.fd(), data)) return std::unexpected(osError("write", path, err));
  if (sync == SyncToDisk::yes && ::fsync(temp.fd()) != 0) return std::unexpected(osError("sync", path, errno));
  if (int err = temp.close()) return std::unexpected(osError("close", path, err));
  if (::rename(temp.path().c_str(), target.c_str()) != 0) return std::unexpected(osError("rename", path, errno));
  temp.commit();
  if (sync == SyncToDisk::yes) syncDirectory(dir);
  return {};
}

std::filesystem::perms lessUmask(std::filesystem::perms mode) {
  // Reading the mask through umask(2) means setting it for a moment; where the
  // kernel reports it, read it without touching it.
  mode_t mask = 0;
  bool known = false;
  (void)forEachLine(std::filesystem::path("/proc/self/status"), 64 * 1024, [&](std::string_view line) -> Result<> {
    if (!known && line.starts_with("Umask:")) {
      mask = static_cast<mode_t>(std::strtoul(std::string(line.substr(6)).c_str(), nullptr, 8));
      known = true;
    }
    return {};
  });
  if (!known) {
    mask = ::umask(0);
    ::umask(mask);
  }
  return mode & ~std::filesystem::perms(mask);
}

}  // namespace quorva::support
