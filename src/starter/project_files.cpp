/*
 * Writes a starter project's files under a root directory. Each file's directories are made 0755
 * under the umask, and the file is opened without following a link at its path, then written in
 * full and closed. A failed write or close removes the partial file. writeFileTable stops at the
 * first failure and keeps the files written before it.
 */
#include "starter/project_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "support/make_directories.h"
#include "support/os_error.h"

namespace quorva::starter {

namespace fs = std::filesystem;

Result<> makeDirectories(const fs::path& dir) {
  return support::makeDirectories(dir, fs::perms(0755), support::Umask::apply);
}

Result<ProjectFile> ProjectFile::create(const fs::path& path) {
  // O_NOFOLLOW: a link planted at the file's path must not redirect the write.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  // O_TRUNC empties a file already there, and a link at the path makes open fail.
  if (fd < 0) return std::unexpected(support::osError("open", path, errno));
  return ProjectFile(path, support::UniqueFd(fd));
}

Result<> ProjectFile::write(std::string_view data) {
  while (!data.empty()) {
    // write may take fewer bytes than asked, so the loop sends the rest; EINTR is retried.
    const ssize_t n = ::write(fd_.get(), data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(support::osError("write", path_, errno));
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Result<> ProjectFile::close() {
  // close can report a failed write, so its result decides success too.
  if (const int err = fd_.close(); err != 0) return std::unexpected(support::osError("close", path_, err));
  return {};
}

Result<> writeProjectFile(const fs::path& path, std::string_view data) {
  if (auto made = makeDirectories(path.parent_path()); !made) return made;
  auto file = ProjectFile::create(path);
  if (!file) return std::unexpected(file.error());
  // A file cut short by a full disk is not left looking like a whole one.
  auto written = file->write(data);
  if (written) written = file->close();
  if (!written) {
    std::error_code ignored;
    // A failed removal is ignored, so the write or close error is the one returned.
    fs::remove(path, ignored);
  }
  return written;
}

Result<> writeFileTable(const fs::path& root, const FileTable& files) {
  for (const auto& [path, content] : files) {
    if (auto written = writeProjectFile(root / path, content); !written) return written;
  }
  return {};
}

}  // namespace quorva::starter
