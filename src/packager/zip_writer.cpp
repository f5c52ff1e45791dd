/*
 * Streams Deflate entries into a ZIP file through a 1 MiB output buffer that only flush writes to
 * the descriptor. add writes a local header with zero crc and sizes, compresses what the read
 * callback yields through deflateChunk, then patches those three fields. It patches them either in
 * the buffer or in the file by pwrite, depending on whether they were already flushed. Each
 * finished entry is kept in central_, and finish writes the central directory, ZIP64 end records
 * when counts or offsets reach the classic limits, and the end record. broken_ is set while an
 * entry is in progress and after finish, so a failed add or a finished archive refuses every later
 * call.
 */
#include "packager/zip_writer.h"

#include <fmt/format.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>

#include "support/os_error.h"
#include "support/utf8.h"

namespace quorva::packager {

namespace {

// Headers are built directly in this buffer, so any header plus its name must fit after a flush:
// 46 + 0xFFFF bytes is far below 1 MiB.
constexpr std::size_t kOutCapacity = 1 << 20;
// Each call to the read callback is offered 256 KiB.
constexpr std::size_t kInCapacity = 256 << 10;

constexpr std::uint32_t kLocalHeaderSig = 0x04034b50;
constexpr std::uint32_t kCentralHeaderSig = 0x02014b50;
constexpr std::uint32_t kEndSig = 0x06054b50;
constexpr std::uint32_t kZip64EndSig = 0x06064b50;
constexpr std::uint32_t kZip64LocatorSig = 0x07064b50;
// Fixed sizes of each record, not counting the name that follows a header.
constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::size_t kCentralHeaderSize = 46;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kZip64EndSize = 56;
constexpr std::size_t kZip64LocatorSize = 20;
// Where crc-32, compressed size and size sit in a local header.
constexpr std::size_t kLocalCrcOffset = 14;

// "Version made by" with an upper byte of 0 (MS-DOS) and external
// attributes of 0: readers then apply no file modes of ours on extraction.
constexpr std::uint16_t kVersion20 = 20;
constexpr std::uint16_t kVersion45 = 45;  // ZIP64 end records
constexpr std::uint16_t kMethodDeflate = 8;
// General-purpose flag bit 11, marking the name as UTF-8; add sets it only for valid UTF-8 that
// has a non-ASCII byte.
constexpr std::uint16_t kFlagUTF8 = 0x0800;

// 0xFFFF and 0xFFFFFFFF mean "see the ZIP64 record" to readers, so a
// classic field may only hold values below them.
constexpr std::uint64_t kMax16 = 0xFFFF;
constexpr std::uint64_t kMax32 = 0xFFFFFFFF;

// Writes little-endian values at a moving pointer with no bounds check, so callers reserve room
// first and add the written length to outLen_ themselves; u16(0x1234) stores 0x34 then 0x12.
class Bytes {
 public:
  explicit Bytes(unsigned char* p) : p_(p) {}
  void u16(std::uint64_t v) {
    for (int i = 0; i < 2; ++i) *p_++ = static_cast<unsigned char>(v >> (8 * i));
  }
  void u32(std::uint64_t v) {
    for (int i = 0; i < 4; ++i) *p_++ = static_cast<unsigned char>(v >> (8 * i));
  }
  void u64(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) *p_++ = static_cast<unsigned char>(v >> (8 * i));
  }
  void raw(std::string_view s) {
    std::memcpy(p_, s.data(), s.size());
    p_ += s.size();
  }

 private:
  unsigned char* p_;
};

bool isASCII(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

// ready records whether zlib init succeeded, so the destructor ends only a started stream and add
// can refuse a stream that never started.
struct ZipWriter::Deflater {
  z_stream z{};
  bool ready = false;

  explicit Deflater(int level) {
    // Negative window bits: a raw Deflate stream, as ZIP entries hold it.
    ready = deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
  }
  ~Deflater() {
    if (ready) deflateEnd(&z);
  }
};

// A failed zlib init is not reported here; the first add reports it.
ZipWriter::ZipWriter(int fd, std::string archivePath, int level)
    : fd_(fd),
      archivePath_(std::move(archivePath)),
      deflater_(std::make_unique<Deflater>(level)),
      out_(std::make_unique<unsigned char[]>(kOutCapacity)),
      in_(std::make_unique<unsigned char[]>(kInCapacity)) {}

ZipWriter::~ZipWriter() = default;

Error ZipWriter::writeError(int errnum) const {
  return support::osError("write", archivePath_, errnum);
}

// Retries short writes and EINTR until the whole buffer is out. flushed_ grows only then, so
// position() stays the byte offset in the archive; on failure the buffer is left as it was.
Result<> ZipWriter::flush() {
  std::size_t done = 0;
  while (done < outLen_) {
    ssize_t n = ::write(fd_, out_.get() + done, outLen_ - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(writeError(errno));
    }
    done += static_cast<std::size_t>(n);
  }
  flushed_ += outLen_;
  outLen_ = 0;
  return {};
}

// After a flush the whole buffer is free, which is enough for any header this file writes.
Result<> ZipWriter::reserve(std::size_t n) {
  if (kOutCapacity - outLen_ >= n) return {};
  return flush();
}

Result<> ZipWriter::put(const unsigned char* data, std::size_t n) {
  while (n > 0) {
    if (outLen_ == kOutCapacity) {
      if (auto r = flush(); !r) return r;
    }
    std::size_t k = std::min(n, kOutCapacity - outLen_);
    std::memcpy(out_.get() + outLen_, data, k);
    outLen_ += k;
    data += k;
    n -= k;
  }
  return {};
}

// Bytes still buffered (at >= flushed_) are edited in place. Older ones are rewritten by pwrite,
// which leaves the descriptor's position where later writes continue; a header at offset 100 with
// flushed_ 0 is patched in the buffer at 114.
Result<> ZipWriter::patch(std::uint64_t at, const unsigned char* data, std::size_t n) {
  if (at >= flushed_) {
    std::memcpy(out_.get() + (at - flushed_), data, n);
    return {};
  }
  std::size_t done = 0;
  while (done < n) {
    ssize_t w = ::pwrite(fd_, data + done, n - done, static_cast<off_t>(at + done));
    if (w < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(writeError(errno));
    }
    done += static_cast<std::size_t>(w);
  }
  return {};
}

// Flushes whenever the buffer fills. With last it loops until Z_STREAM_END, so the whole stream
// ends up in the buffer.
Result<> ZipWriter::deflateChunk(const unsigned char* data, std::size_t n, bool last) {
  z_stream& z = deflater_->z;
  z.next_in = const_cast<unsigned char*>(data);
  z.avail_in = static_cast<uInt>(n);
  for (;;) {
    if (outLen_ == kOutCapacity) {
      if (auto r = flush(); !r) return r;
    }
    z.next_out = out_.get() + outLen_;
    z.avail_out = static_cast<uInt>(kOutCapacity - outLen_);
    int rc = ::deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
    // The free space deflate left tells how many bytes are now buffered.
    outLen_ = kOutCapacity - z.avail_out;
    if (rc == Z_STREAM_END) return {};
    // Z_BUF_ERROR means no progress this round, not failure; the loop flushes and tries again.
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
      return fail(fmt::format("compress: zlib error {}", rc));
    }
    // Without Z_FINISH, deflate keeps what it could not emit for the next call.
    if (!last && z.avail_in == 0) return {};
  }
}

Result<> ZipWriter::add(std::string_view name, const ZipReadFn& read) {
  if (broken_) return fail("zip: archive is closed");
  if (!deflater_->ready) return fail("compress: cannot start zlib");
  if (name.size() > kMax16) return fail(fmt::format("zip: entry name too long: {}", name));
  // Offsets must fit the 32-bit field of the central entry, so no entry may start past kMaxSize.
  std::uint64_t offset = position();
  if (offset > kMaxSize) return fail("zip: archives of 4 GiB and more are not supported");
  // Set first so that every early return below leaves the writer refusing later add and finish
  // calls.
  broken_ = true;  // until this entry is complete

  CentralEntry entry;
  entry.name = std::string(name);
  entry.offset = static_cast<std::uint32_t>(offset);
  if (!isASCII(name) && support::isValidUTF8(name)) entry.flags |= kFlagUTF8;

  if (auto r = reserve(kLocalHeaderSize + name.size()); !r) return r;
  Bytes h(out_.get() + outLen_);
  h.u32(kLocalHeaderSig);
  h.u16(kVersion20);
  h.u16(entry.flags);
  h.u16(kMethodDeflate);
  h.u16(0);  // time
  h.u16(0);  // date
  h.u32(0);  // crc-32, compressed size and size are patched in below
  h.u32(0);
  h.u32(0);
  h.u16(name.size());
  h.u16(0);  // extra field length
  h.raw(name);
  outLen_ += kLocalHeaderSize + name.size();
  // The compressed size is the change in position(), which counts flushed and buffered bytes
  // alike.
  std::uint64_t dataStart = position();

  if (deflateReset(&deflater_->z) != Z_OK) return fail("compress: cannot reset zlib");
  uLong crc = crc32(0L, Z_NULL, 0);
  std::uint64_t size = 0;
  for (;;) {
    auto n = read(in_.get(), kInCapacity);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) break;
    crc = crc32(crc, in_.get(), static_cast<uInt>(*n));
    size += *n;
    // Checked per chunk so that an input that keeps growing fails at once rather than after all
    // its compression work.
    if (size > kMaxSize) return fail(fmt::format("zip: {}: files of 4 GiB and more are not supported", name));
    if (auto r = deflateChunk(in_.get(), *n, false); !r) return r;
  }
  if (auto r = deflateChunk(nullptr, 0, true); !r) return r;
  // With the header at 0 and a 5-byte name, the data starts at 35; a position() of 1035 after
  // Z_FINISH gives 1000.
  std::uint64_t compressedSize = position() - dataStart;
  if (compressedSize > kMaxSize) {
    return fail(fmt::format("zip: {}: files of 4 GiB and more are not supported", name));
  }
  entry.crc = static_cast<std::uint32_t>(crc);
  entry.compressedSize = static_cast<std::uint32_t>(compressedSize);
  entry.size = static_cast<std::uint32_t>(size);

  unsigned char sizes[12];
  Bytes s(sizes);
  s.u32(entry.crc);
  s.u32(entry.compressedSize);
  s.u32(entry.size);
  if (auto r = patch(offset + kLocalCrcOffset, sizes, sizeof sizes); !r) return r;

  central_.push_back(std::move(entry));
  broken_ = false;
  return {};
}

Result<> ZipWriter::finish() {
  if (broken_) return fail("zip: archive is closed");
  broken_ = true;
  // The central directory starts right after the last entry's data.
  std::uint64_t cdOffset = position();
  for (const auto& e : central_) {
    if (auto r = reserve(kCentralHeaderSize + e.name.size()); !r) return r;
    Bytes h(out_.get() + outLen_);
    h.u32(kCentralHeaderSig);
    h.u16(kVersion20);  // made by
    h.u16(kVersion20);  // needed
    h.u16(e.flags);
    h.u16(kMethodDeflate);
    h.u16(0);  // time
    h.u16(0);  // date
    h.u32(e.crc);
    h.u32(e.compressedSize);
    h.u32(e.size);
    h.u16(e.name.size());
    h.u16(0);  // extra field length
    h.u16(0);  // comment length
    h.u16(0);  // disk number
    h.u16(0);  // internal attributes
    h.u32(0);  // external attributes: no mode bits
    h.u32(e.offset);
    h.raw(e.name);
    outLen_ += kCentralHeaderSize + e.name.size();
  }
  std::uint64_t cdSize = position() - cdOffset;
  std::uint64_t count = central_.size();

  // Only the end records switch to ZIP64; entries keep classic headers because add holds each
  // value to kMaxSize.
  bool zip64 = count >= kMax16 || cdSize >= kMax32 || cdOffset >= kMax32;
  if (zip64) {
    // The locator points at this record, so its offset is taken before it is written.
    std::uint64_t zip64EndOffset = position();
    if (auto r = reserve(kZip64EndSize + kZip64LocatorSize); !r) return r;
    Bytes h(out_.get() + outLen_);
    h.u32(kZip64EndSig);
    // The length excludes the 4-byte signature and the 8-byte length itself: 56 - 12 = 44.
    h.u64(kZip64EndSize - 12);  // size of the rest of the record
    h.u16(kVersion45);
    h.u16(kVersion45);
    h.u32(0);  // this disk
    h.u32(0);  // disk of the central directory
    h.u64(count);
    h.u64(count);
    h.u64(cdSize);
    h.u64(cdOffset);
    h.u32(kZip64LocatorSig);
    h.u32(0);  // disk of the ZIP64 end record
    h.u64(zip64EndOffset);
    h.u32(1);  // total number of disks
    outLen_ += kZip64EndSize + kZip64LocatorSize;
  }

  if (auto r = reserve(kEndSize); !r) return r;
  Bytes h(out_.get() + outLen_);
  h.u32(kEndSig);
  h.u16(0);  // this disk
  h.u16(0);  // disk of the central directory
  // The clamped values equal 0xFFFF or 0xFFFFFFFF exactly when zip64 was chosen, which sends
  // readers to the ZIP64 record.
  h.u16(std::min(count, kMax16));
  h.u16(std::min(count, kMax16));
  h.u32(std::min(cdSize, kMax32));
  h.u32(std::min(cdOffset, kMax32));
  h.u16(0);  // comment length
  outLen_ += kEndSize;

  // The writer stays closed: nothing may follow the end record.
  return flush();
}

}  // namespace quorva::packager
