#pragma once
// Writing files into a new project: directories 0755, files 0644 (both before
// the user's umask), and never through a symbolic link at the file's own path.

#include <filesystem>
#include <string_view>

#include "starter/scaffold.h"
#include "support/error.h"
#include "support/unique_fd.h"

namespace quorva::starter {

// Creates `dir` and any missing parents as project directories.
Result<> makeDirectories(const std::filesystem::path& dir);

// A file opened for writing: created, or an existing one emptied.
class ProjectFile {
 public:
  static Result<ProjectFile> create(const std::filesystem::path& path);
  ProjectFile(ProjectFile&& other) noexcept = default;
  ProjectFile& operator=(ProjectFile&&) = delete;

  Result<> write(std::string_view data);
  // Reports a failure that only shows at close (a full disk on some file systems).
  Result<> close();

 private:
  ProjectFile(std::filesystem::path path, support::UniqueFd fd) : path_(std::move(path)), fd_(std::move(fd)) {}
  std::filesystem::path path_;
  support::UniqueFd fd_;
};

// Creates the parent directories of `path`, then writes `data` to it; a file
// the write fails part-way through is removed.
Result<> writeProjectFile(const std::filesystem::path& path, std::string_view data);

// Writes every file of `files` below `root`; stops at the first failure,
// keeping the files written before it.
Result<> writeFileTable(const std::filesystem::path& root, const FileTable& files);

}  // namespace quorva::starter
