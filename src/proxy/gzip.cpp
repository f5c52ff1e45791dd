#include "proxy/gzip.h"

#include <zlib.h>

#include <climits>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <fmt/format.h>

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
    deflateInit2(z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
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

// Room for the decoded body: the size a single member's trailer records (one
// allocation, no copies as it grows), else a guess from the compressed size.
std::size_t initialSize(std::string_view compressed) {
  const std::size_t guess = std::max<std::size_t>(compressed.size() * 4, 16 * 1024);
  if (compressed.size() < 18) return guess;
  const auto* trailer = reinterpret_cast<const unsigned char*>(compressed.data() + compressed.size() - 4);
  const std::size_t recorded = trailer[0] | trailer[1] << 8 | trailer[2] << 16 | std::size_t{trailer[3]} << 24;
  // The field may lie: Deflate expands at most about 1032 times, so a larger
  // figure is not believed. One byte more than it says lets the end of the
  // data be seen without growing.
  if (recorded >= compressed.size() * 1032) return guess;
  return std::max(guess, recorded + 1);
}

}  // namespace

Result<std::string> gunzip(std::string_view compressed, std::size_t limit) {
  z_stream z{};
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return fail("gzip: cannot initialise the decoder");
  std::string out;
  out.resize(std::min(limit, initialSize(compressed)));
  std::size_t produced = 0;
  const auto* next = reinterpret_cast<const Bytef*>(compressed.data());
  std::size_t left = compressed.size();
  int rc = Z_OK;
  for (;;) {
    if (z.avail_in == 0 && left > 0) {
      z.next_in = const_cast<Bytef*>(next);
      z.avail_in = static_cast<uInt>(std::min(left, kStep));
      next += z.avail_in;
      left -= z.avail_in;
    }
    if (produced == out.size()) {
      if (out.size() >= limit) {
        inflateEnd(&z);
        return fail(fmt::format("gzip: decoded body larger than {} bytes", limit));
      }
      out.resize(std::min(limit, out.size() * 2));
    }
    z.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
    z.avail_out = static_cast<uInt>(std::min(out.size() - produced, kStep));
    const uInt room = z.avail_out;
    rc = inflate(&z, Z_NO_FLUSH);
    produced += room - z.avail_out;
    if (rc == Z_STREAM_END) {
      // Another member may follow, as gzip(1) writes for concatenated files.
      if (z.avail_in == 0 && left == 0) break;
      if (inflateReset(&z) != Z_OK) break;
      continue;
    }
    if (rc == Z_BUF_ERROR && z.avail_in == 0 && left == 0) {
      inflateEnd(&z);
      return fail("gzip: unexpected end of data");
    }
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
      std::string why = z.msg ? z.msg : "invalid data";
      inflateEnd(&z);
      return fail("gzip: " + why);
    }
  }
  inflateEnd(&z);
  out.resize(produced);
  return out;
}

std::string gzip(std::string_view plain) {
  z_stream& z = *deflaters().take();
  std::string out;
  // Pages shrink several times over; start small and grow rather than hold their whole size.
  out.resize(plain.size() / 8 + 4096);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
  z.avail_in = 0;
  std::size_t left = plain.size();
  std::size_t produced = 0;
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
  return out;
}

}  // namespace quorva::proxy
