#pragma once
// Reading a ZIP archive held in memory and unpacking it into a directory.
// Every entry name is checked when the archive is opened, so an archive that
// could write outside its target is refused before anything is written.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "support/error.h"

namespace quorva::starter {

// How much an archive may put on disk. A download is outside input: a broken
// or hostile one must not be able to fill the disk, whatever sizes its
// headers claim, so the bytes are counted as they are written.
struct UnpackLimits {
  std::uint64_t maxTotalBytes = std::uint64_t{256} << 20;
  std::size_t maxEntries = 10000;  // every entry, directories included
};

class ZipArchive {
 public:
  // Fails when `bytes` are not a readable archive, when it holds no file or
  // more entries than `limits` allow, or when any entry name is absolute,
  // names a drive, holds a backslash or leads outside the directory it is
  // unpacked into.
  static Result<ZipArchive> open(std::string bytes, UnpackLimits limits = {});

  ZipArchive(ZipArchive&&) noexcept;
  ZipArchive& operator=(ZipArchive&&) noexcept;
  ~ZipArchive();

  // Writes each file entry below `target` (created when missing), in the
  // order of the central directory; directory entries only shape paths.
  // Entries recorded as symbolic links are written as plain files. Stops at
  // the first failure, keeping what was written (but the file it was
  // writing), and when the files together pass the size limit; returns the
  // number of files.
  Result<int> extractTo(const std::filesystem::path& target) const;

 private:
  struct State;
  explicit ZipArchive(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// The entry name as a clean relative path ("a/./b" -> "a/b", "a/../b" -> "b"),
// empty when it names the archive's root; fails for the unsafe names above.
Result<std::string> safeEntryPath(const std::string& name);

}  // namespace quorva::starter
