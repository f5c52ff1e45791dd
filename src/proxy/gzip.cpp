#include "proxy/gzip.h"

#include <zlib.h>

#include <climits>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "proxy/crc32.h"

namespace quorva::proxy {

namespace {

// zlib counts in uInt; feed it at most this much per call.
constexpr std::size_t kStep = 1u << 30;

// Compressor states, reused: each holds about 270 KB that a fresh one would
// allocate and clear again. Their number is bounded (compression is bound by
// the processors anyway), which bounds the memory many concurrent pages take.
class Deflaters {
 public:
  z_stream* take() {
    std::unique_lock lock(mutex_);
    available_.wait(lock, [&] { return !idle_.empty() || made_ < limit_; });
    if (!idle_.empty()) {
      z_stream* z = idle_.back();
      idle_.pop_back();
      return z;
    }
    ++made_;
    lock.unlock();
    auto* z = new z_stream{};
    // Raw Deflate: the gzip header and trailer are written here.
    deflateInit2(z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    return z;
  }

  void give(z_stream* z) {
    deflateReset(z);
    {
      std::lock_guard lock(mutex_);
      idle_.push_back(z);
    }
    available_.notify_one();
  }

 private:
  std::mutex mutex_;
  std::condition_variable available_;
  std::vector<z_stream*> idle_;
  std::size_t made_ = 0;
  const std::size_t limit_ = std::max(2u, std::thread::hardware_concurrency());
};

Deflaters& deflaters() {
  static auto* pool = new Deflaters;  // kept to the end of the process: threads may compress until then
  return *pool;
}

std::uint32_t le32(const char* at) {
  const auto* b = reinterpret_cast<const unsigned char*>(at);
  return b[0] | b[1] << 8 | b[2] << 16 | std::uint32_t{b[3]} << 24;
}

// Room for the decoded body: the size a single member's trailer records (one
// allocation, no copies as it grows), else a guess from the compressed size.
std::size_t initialSize(std::string_view compressed) {
  const std::size_t guess = std::max<std::size_t>(compressed.size() * 4, 16 * 1024);
  if (compressed.size() < 18) return guess;
  const std::size_t recorded = le32(compressed.data() + compressed.size() - 4);
  // The field may lie: Deflate expands at most about 1032 times, so a larger
  // figure is not believed. One byte more than it says lets the end of the
  // data be seen without growing.
  if (recorded >= compressed.size() * 1032) return guess;
  return std::max(guess, recorded + 1);
}

// The length of the member header at the start of `in`, or an error. The
// header is read here rather than by zlib so that the CRC of the data can be
// checked with the faster routine.
Result<std::size_t> memberHeader(std::string_view in) {
  enum : unsigned char { kText = 1, kHeaderCrc = 2, kExtra = 4, kName = 8, kComment = 16 };
  const auto* b = reinterpret_cast<const unsigned char*>(in.data());
  if (in.size() < 10) {
    if (in.size() >= 2 && (b[0] != 0x1f || b[1] != 0x8b)) return fail("gzip: incorrect header check");
    return fail("gzip: unexpected end of data");
  }
  if (b[0] != 0x1f || b[1] != 0x8b) return fail("gzip: incorrect header check");
  if (b[2] != Z_DEFLATED) return fail("gzip: unknown compression method");
  const unsigned char flags = b[3];
  if (flags & ~(kText | kHeaderCrc | kExtra | kName | kComment)) return fail("gzip: unknown header flags set");
  std::size_t at = 10;
  auto cut = [] { return fail("gzip: unexpected end of data"); };
  if (flags & kExtra) {
    if (in.size() - at < 2) return cut();
    const std::size_t extra = b[at] | std::size_t{b[at + 1]} << 8;
    at += 2;
    if (in.size() - at < extra) return cut();
    at += extra;
  }
  for (unsigned char field : {kName, kComment}) {
    if (!(flags & field)) continue;
    const std::size_t end = in.find('\0', at);
    if (end == std::string_view::npos) return cut();
    at = end + 1;
  }
  if (flags & kHeaderCrc) {
    if (in.size() - at < 2) return cut();
    const unsigned recorded = b[at] | unsigned{b[at + 1]} << 8;
    if ((crc32(0, in.substr(0, at)) & 0xffff) != recorded) return fail("gzip: header crc mismatch");
    at += 2;
  }
  return at;
}

}  // namespace

Result<std::string> gunzip(std::string_view compressed, std::size_t limit) {
  z_stream z{};
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return fail("gzip: cannot initialise the decoder");
  std::unique_ptr<z_stream, decltype(&inflateEnd)> release(&z, inflateEnd);
  std::string out;
  out.resize(std::min(limit, initialSize(compressed)));
  std::size_t produced = 0;
  std::size_t at = 0;  // where the current member starts in `compressed`
  do {
    auto header = memberHeader(compressed.substr(at));
    if (!header) return std::unexpected(header.error());
    const std::size_t memberStart = produced;
    const auto* next = reinterpret_cast<const Bytef*>(compressed.data() + at + *header);
    std::size_t left = compressed.size() - at - *header;
    for (;;) {
      if (z.avail_in == 0 && left > 0) {
        z.next_in = const_cast<Bytef*>(next);
        z.avail_in = static_cast<uInt>(std::min(left, kStep));
        next += z.avail_in;
        left -= z.avail_in;
      }
      if (produced == out.size()) {
        if (out.size() >= limit) return fail(fmt::format("gzip: decoded body larger than {} bytes", limit));
        out.resize(std::min(limit, out.size() * 2));
      }
      z.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
      z.avail_out = static_cast<uInt>(std::min(out.size() - produced, kStep));
      const uInt room = z.avail_out;
      const int rc = inflate(&z, Z_NO_FLUSH);
      produced += room - z.avail_out;
      if (rc == Z_STREAM_END) break;
      if (rc == Z_BUF_ERROR && z.avail_in == 0 && left == 0) return fail("gzip: unexpected end of data");
      if (rc != Z_OK && rc != Z_BUF_ERROR) return fail(std::string("gzip: ") + (z.msg ? z.msg : "invalid data"));
    }
    at = static_cast<std::size_t>(reinterpret_cast<const char*>(z.next_in) - compressed.data());
    z.avail_in = 0;
    if (compressed.size() - at < 8) return fail("gzip: unexpected end of data");
    const std::string_view member(out.data() + memberStart, produced - memberStart);
    if (le32(compressed.data() + at) != crc32(0, member)) return fail("gzip: incorrect data check");
    if (le32(compressed.data() + at + 4) != static_cast<std::uint32_t>(member.size()))
      return fail("gzip: incorrect length check");
    at += 8;
    // Another member may follow, as gzip(1) writes for concatenated files.
    if (at < compressed.size() && inflateReset(&z) != Z_OK) return fail("gzip: cannot initialise the decoder");
  } while (at < compressed.size());
  out.resize(produced);
  return out;
}

std::string gzip(std::string_view plain) {
  // The member's header as zlib writes it: no name, no time, made on Unix.
  static constexpr char kHeader[10] = {'\x1f', '\x8b', Z_DEFLATED, 0, 0, 0, 0, 0, 0, 3};
  z_stream& z = *deflaters().take();
  std::string out;
  // Pages shrink several times over; start small and grow rather than hold their whole size.
  out.resize(plain.size() / 8 + 4096);
  std::memcpy(out.data(), kHeader, sizeof kHeader);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
  z.avail_in = 0;
  std::size_t left = plain.size();
  std::size_t produced = sizeof kHeader;
  int rc = Z_OK;
  do {
    if (z.avail_in == 0 && left > 0) {
      z.avail_in = static_cast<uInt>(std::min(left, kStep));
      left -= z.avail_in;
    }
    if (produced == out.size()) out.resize(out.size() * 2);
    z.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
    z.avail_out = static_cast<uInt>(std::min(out.size() - produced, kStep));
    const uInt room = z.avail_out;
    rc = deflate(&z, left == 0 ? Z_FINISH : Z_NO_FLUSH);
    produced += room - z.avail_out;
  } while (rc != Z_STREAM_END);
  deflaters().give(&z);
  out.resize(produced);
  const std::uint32_t trailer[2] = {crc32(0, plain), static_cast<std::uint32_t>(plain.size())};
  for (std::uint32_t field : trailer)
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>(field >> shift & 0xff));
  return out;
}

}  // namespace quorva::proxy
