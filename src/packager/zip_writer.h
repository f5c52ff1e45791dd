#pragma once
// A ZIP writer of our own over zlib, so every byte of the archive is ours to
// decide: Deflate entries with no time stamp, no extra field and no file-mode
// bits, which general-purpose libraries add by default. Each entry is
// compressed as it is read and its header patched afterwards, so one file is
// read once and never held in memory as a whole.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.h"

namespace quorva::packager {

// Fills up to `capacity` bytes of `buffer`; returns how many, 0 at the end.
using ZipReadFn = std::function<Result<std::size_t>(unsigned char* buffer, std::size_t capacity)>;

class ZipWriter {
 public:
  // Entries and archives this large would need ZIP64 extra fields.
  static constexpr std::uint64_t kMaxSize = 0xFFFFFFFE;

  // Writes to `fd`, an open regular file positioned at its start; the writer
  // does not close it. `archivePath` names the file in error messages.
  ZipWriter(int fd, std::string archivePath, int level = 6);
  ~ZipWriter();
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  // Adds one Deflate entry named `name` with everything `read` yields. Fails
  // on a read or write error, or when the entry cannot be recorded without
  // ZIP64 extra fields (4 GiB and more); the archive is then unusable.
  Result<> add(std::string_view name, const ZipReadFn& read);

  // Writes the central directory and flushes everything to the file.
  Result<> finish();

  std::uint64_t entryCount() const { return central_.size(); }

 private:
  struct CentralEntry {
    std::string name;
    std::uint16_t flags = 0;
    std::uint32_t crc = 0;
    std::uint32_t compressedSize = 0;
    std::uint32_t size = 0;
    std::uint32_t offset = 0;
  };

  std::uint64_t position() const { return flushed_ + outLen_; }
  Result<> flush();
  Result<> reserve(std::size_t n);  // room for n bytes in the output buffer
  Result<> put(const unsigned char* data, std::size_t n);
  Result<> deflateChunk(const unsigned char* data, std::size_t n, bool last);
  Result<> patch(std::uint64_t at, const unsigned char* data, std::size_t n);
  Error writeError(int errnum) const;

  int fd_;
  std::string archivePath_;
  struct Deflater;
  std::unique_ptr<Deflater> deflater_;
  std::unique_ptr<unsigned char[]> out_;
  std::size_t outLen_ = 0;
  std::uint64_t flushed_ = 0;  // bytes already written to the file
  std::unique_ptr<unsigned char[]> in_;
  std::vector<CentralEntry> central_;
  bool broken_ = false;
};

}  // namespace quorva::packager
