#pragma once
// Reading a ZIP archive entry by entry. An interface so the library that reads
// the format (libzip, which brings libcrypto along) stays in the on-demand
// library and only the command that unpacks an archive loads it.

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "support/error.h"

namespace quorva::starter {

struct ZipEntry {
  std::string name;        // as recorded
  bool directory = false;  // a trailing slash, or directory attributes
};

// One entry's bytes, read piece by piece; closed when destroyed.
class ZipEntryReader {
 public:
  virtual ~ZipEntryReader() = default;
  // Up to buffer.size() bytes; 0 at the end. Fails when the data is damaged.
  virtual Result<std::size_t> read(std::span<char> buffer) = 0;
  // Fails when what was read does not match the entry's checksum.
  virtual Result<> close() = 0;
};

// An archive held in memory. Failures say why, without naming the entry.
class ZipReader {
 public:
  virtual ~ZipReader() = default;
  // Every entry, in the order of the central directory.
  virtual const std::vector<ZipEntry>& entries() const = 0;
  // Fails when the entry cannot be read (an unknown method, encryption).
  virtual Result<std::unique_ptr<ZipEntryReader>> open(std::size_t index) const = 0;
};

// A reader of `bytes` from the on-demand library; fails when they are not a
// readable archive, or the library cannot be opened.
Result<std::unique_ptr<ZipReader>> openZipReader(std::string bytes);

}  // namespace quorva::starter
