#include "packager/packager.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>

#include "ignore/glob.h"
#include "packager/zip_writer.h"
#include "support/file_read.h"
#include "support/json_input.h"
#include "support/atomic_write.h"
#include "support/os_error.h"
#include "support/unique_fd.h"
#include "ignore/theme_files.h"

namespace quorva::packager {

namespace fs = std::filesystem;

namespace {

// The last element of a "/"-separated path, trailing separators ignored.
std::string_view lastElement(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path.empty()) return ".";
  if (path == "/") return path;
  auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool isExcluded(std::string_view name) {
  for (std::string_view pattern : kExcludePatterns) {
    if (ignore::globMatch(pattern, name)) return true;
  }
  return false;
}

struct FileIdentity {
  dev_t dev = 0;
  ino_t ino = 0;
  bool same(const struct stat& st) const { return ino != 0 && st.st_dev == dev && st.st_ino == ino; }
};

// The files a package must not hold: the archive being written, and the one
// it is about to replace (both count as "the archive itself").
struct ArchiveFiles {
  FileIdentity writing;
  FileIdentity replacing;
  bool has(const struct stat& st) const { return writing.same(st) || replacing.same(st); }
};

// Where the archive is written. A regular file (or nothing) at the output
// path is replaced only once the archive is whole: it is written beside it
// and renamed over it, so a failure (a full disk, a file-size limit) leaves
// an earlier archive as it was. A link there is replaced the same way, never
// written through: the default name comes from the theme's own files, so a
// theme from elsewhere could otherwise aim the archive at any file the user
// can write. Anything else (a device such as /dev/null, a FIFO) is written
// to directly.
struct Output {
  fs::path finalPath;  // the output path
  fs::path tempPath;   // empty when writing directly
  support::UniqueFd fd;
};

Result<Output> openOutput(const fs::path& target, const std::string& shown, ArchiveFiles& archive) {
  Output out;
  out.finalPath = target;
  struct stat st;
  const bool exists = ::lstat(target.c_str(), &st) == 0;
  const bool regular = exists && S_ISREG(st.st_mode);
  if (regular) archive.replacing = {st.st_dev, st.st_ino};
  if (!exists || regular || S_ISLNK(st.st_mode)) {
    std::string templ = (target.parent_path() / ("." + target.filename().string() + ".tmp-XXXXXX")).string();
    const int fd = ::mkostemp(templ.data(), O_CLOEXEC);
    if (fd < 0) return wrap("create zip", support::osError("open", shown, errno));
    // As a plain create would have made it; an archive replaced keeps its own mode.
    const mode_t mode = regular ? (st.st_mode & 07777) : static_cast<mode_t>(support::lessUmask(fs::perms(0666)));
    (void)::fchmod(fd, mode);
    out.tempPath = templ;
    out.fd.reset(fd);
  } else {
    // O_NONBLOCK: an output that names a FIFO without a reader fails instead of hanging.
    out.fd.reset(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW, 0666));
    if (!out.fd) return wrap("create zip", support::osError("open", shown, errno));
  }
  if (::fstat(out.fd.get(), &st) == 0) archive.writing = {st.st_dev, st.st_ino};
  return out;
}

// Deletes a regular file only, never a device such as an output of
// /dev/null; with `written`, only when the path still names that file. A
// link is resolved, so the archive written through it goes, not the link.
void removeArchive(const fs::path& path, const FileIdentity* written) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return;
  struct stat st;
  if (::lstat(real, &st) == 0 && S_ISREG(st.st_mode) && (written == nullptr || written->same(st))) ::unlink(real);
  std::free(real);
}

// Adds one file to the archive. Returns false when the path turned out to
// hold no regular file to pack (a link to a directory or a FIFO, or the
// archive itself).
Result<bool> addFile(ZipWriter& zip, const ignore::LocalThemeFile& entry, const ArchiveFiles& archive) {
  // Non-blocking, so a link to a FIFO cannot hang the open.
  const support::UniqueFd file(::open(entry.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!file) return std::unexpected(support::osError("open", entry.path, errno));
  const int fd = file.get();
  struct stat st;
  if (::fstat(fd, &st) != 0) return std::unexpected(support::osError("stat", entry.path, errno));
  if (!S_ISREG(st.st_mode) || archive.has(st)) return false;
  // Known before reading it all: fail at once rather than after 4 GiB of work.
  if (static_cast<std::uint64_t>(st.st_size) > ZipWriter::kMaxSize) {
    return std::unexpected(Error{fmt::format("zip: {}: files of 4 GiB and more are not supported", entry.relPath)});
  }

  auto added = zip.add(entry.relPath, [&](unsigned char* buffer, std::size_t capacity) -> Result<std::size_t> {
    for (;;) {
      ssize_t n = ::read(fd, buffer, capacity);
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) return std::unexpected(support::osError("read", entry.path, errno));
    }
  });
  if (!added) return std::unexpected(added.error());
  return true;
}

// A link that is dangling or part of a loop.
bool leadsNowhere(const fs::path& link) {
  struct stat st;
  if (::stat(link.c_str(), &st) == 0) return false;
  return errno == ENOENT || errno == ENOTDIR || errno == ELOOP;
}

// A path separator or NUL in the version would make the default name point
// somewhere else than a file in the working directory.
std::string fileNameSafe(std::string text) {
  for (char& c : text) {
    if (c == '/' || c == '\0') c = '-';
  }
  return text;
}

}  // namespace

std::string sanitizeName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    auto c = static_cast<unsigned char>(name[i]);
    if (c >= 'A' && c <= 'Z') {
      out += static_cast<char>(c - 'A' + 'a');
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '-';
    } else if (name.substr(i, 3) == "\xE2\x84\xAA") {
      // The Kelvin sign and the capital I with dot above lower-case to ASCII
      // letters; every other non-ASCII character lower-cases to one that is
      // dropped, so its bytes can simply be skipped.
      out += 'k';
      i += 2;
    } else if (name.substr(i, 2) == "\xC4\xB0") {
      out += 'i';
      i += 1;
    }
  }
  auto first = out.find_first_not_of('-');
  if (first == std::string::npos) return "";
  auto last = out.find_last_not_of('-');
  return out.substr(first, last - first + 1);
}

Info ReadThemeInfo(const fs::path& themeDir) {
  Info info{std::string(lastElement(themeDir.string())), "0.0.0"};
  // A regular file only: a FIFO or device in its place is no manifest, never waited for.
  auto content = support::readRegularFile(themeDir / "theme.json", support::kMaxThemeJSONBytes);
  if (!content) return info;
  const auto parsed = support::parseJSON(*content);
  if (!parsed || !parsed->is_object()) return info;
  const nlohmann::json& doc = *parsed;
  if (auto it = doc.find("name"); it != doc.end() && it->is_string() && !it->get_ref<const std::string&>().empty()) {
    info.Name = sanitizeName(it->get_ref<const std::string&>());
  }
  if (auto it = doc.find("version");
      it != doc.end() && it->is_string() && !it->get_ref<const std::string&>().empty()) {
    info.Version = it->get<std::string>();
  }
  return info;
}

Result<PackageResult> Package(const fs::path& themeDir, const std::string& outputPath, const ignore::Matcher& matcher,
                              const fs::path& workDir, const OutsideLinkHandler& onOutsideLink) {
  PackageResult result;
  if (outputPath.empty()) {
    Info info = ReadThemeInfo(themeDir);
    result.archivePath = fmt::format("{}-{}.zip", info.Name, fileNameSafe(info.Version));
  } else {
    result.archivePath = outputPath;
  }
  const fs::path target = workDir / result.archivePath;

  ArchiveFiles archive;
  auto output = openOutput(target, result.archivePath, archive);
  if (!output) return std::unexpected(output.error());
  const int fd = output->fd.get();

  std::optional<Error> failure;
  {
    ZipWriter zip(fd, result.archivePath);
    auto visit = [&](const ignore::LocalThemeFile& file) -> support::WalkAction {
      if (isExcluded(lastElement(file.relPath))) return support::WalkAction::next;
      if (file.isLink && leadsNowhere(file.path)) {
        // Like a link that leads outside: it cannot carry theme content, and
        // one such link must not cost the whole archive.
        if (onOutsideLink) onOutsideLink(file.relPath);
        return support::WalkAction::next;
      }
      auto added = addFile(zip, file, archive);
      if (!added) {
        failure = added.error();
        return support::WalkAction::stop;
      }
      if (*added) ++result.fileCount;
      return support::WalkAction::next;
    };
    struct stat root;
    if (::stat(themeDir.c_str(), &root) == 0 && !S_ISDIR(root.st_mode)) {
      failure = support::osError("open", themeDir, ENOTDIR);
    } else {
      ignore::ThemeFileWalk rules{ignore::skipIgnored(matcher), onOutsideLink, {}};
      if (auto walked = ignore::walkThemeFiles(themeDir, rules, visit); !walked && !failure) failure = walked.error();
    }
    if (!failure) {
      if (auto finished = zip.finish(); !finished) failure = finished.error();
    }
  }
  if (!failure && !output->tempPath.empty() && ::fsync(fd) != 0)
    failure = support::osError("write", result.archivePath, errno);
  if (const int err = output->fd.close(); err != 0 && !failure) failure = support::osError("close", result.archivePath, err);
  if (!failure && !output->tempPath.empty() && ::rename(output->tempPath.c_str(), output->finalPath.c_str()) != 0)
    failure = support::osError("rename", result.archivePath, errno);
  if (failure) {
    if (!output->tempPath.empty()) {
      ::unlink(output->tempPath.c_str());
    } else {
      removeArchive(target, &archive.writing);
    }
    return std::unexpected(std::move(*failure));
  }
  return result;
}

void deleteArchive(const fs::path& path) { removeArchive(path, nullptr); }

}  // namespace quorva::packager
