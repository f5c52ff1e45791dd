#include "proxy/gzip.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <vector>

#include <fmt/format.h>

namespace quorva::proxy {

namespace {

// zlib's default level: what browsers and servers have long been served.
constexpr int kLevel = 6;

// libdeflate's coders, reused: a compressor at this level holds some hundreds
// of kilobytes that a fresh one would allocate again for every page. No more
// are made than pages are coded at once, which the server bounds by the
// processors; no more than `kKept` wait idle.
template <class Coder, Coder* (*Make)(), void (*Free)(Coder*)>
class Coders {
 public:
  struct Give {
    Coders* pool;
    void operator()(Coder* coder) const { pool->give(coder); }
  };
  using Held = std::unique_ptr<Coder, Give>;

  Coders() { idle_.reserve(kKept); }

  Held take() {
    {
      std::lock_guard lock(mutex_);
      if (!idle_.empty()) {
        Coder* coder = idle_.back();
        idle_.pop_back();
        return Held(coder, Give{this});
      }
    }
    Coder* coder = Make();
    if (coder == nullptr) throw std::bad_alloc();
    return Held(coder, Give{this});
  }

 private:
  static constexpr std::size_t kKept = 64;

  void give(Coder* coder) {
    {
      std::lock_guard lock(mutex_);
      // Room was reserved up front: giving back never allocates.
      if (idle_.size() < kKept) {
        idle_.push_back(coder);
        return;
      }
    }
    Free(coder);
  }

  std::mutex mutex_;
  std::vector<Coder*> idle_;
};

libdeflate_compressor* newCompressor() { return libdeflate_alloc_compressor(kLevel); }

// Kept to the end of the process: threads may code pages until then.
auto& compressors() {
  static auto* pool = new Coders<libdeflate_compressor, newCompressor, libdeflate_free_compressor>;
  return *pool;
}

auto& decompressors() {
  static auto* pool = new Coders<libdeflate_decompressor, libdeflate_alloc_decompressor, libdeflate_free_decompressor>;
  return *pool;
}

std::uint32_t le32(const char* at) {
  const auto* b = reinterpret_cast<const unsigned char*>(at);
  return b[0] | b[1] << 8 | b[2] << 16 | std::uint32_t{b[3]} << 24;
}

// Room for the decoded body: the size a single member's trailer records (one
// allocation, no decoding again as it grows), else a guess from the compressed size.
std::size_t initialSize(std::string_view compressed) {
  const std::size_t guess = std::max<std::size_t>(compressed.size() * 4, 16 * 1024);
  if (compressed.size() < 18) return guess;
  const std::size_t recorded = le32(compressed.data() + compressed.size() - 4);
  // The field may lie: Deflate expands at most about 1032 times, so a larger
  // figure is not believed.
  if (recorded >= compressed.size() * 1032) return guess;
  return std::max(guess, recorded);
}

// What zlib's streaming reader finds wrong with the member at the start of
// `in`, reading at most `room` decoded bytes; nothing if it reads the member
// whole. libdeflate says only that a member is bad; a streaming reader can
// tell a body cut short from a corrupt one, and names the fault. It also
// checks the header's own CRC, which libdeflate skips.
std::optional<std::string> zlibFinds(std::string_view in, std::size_t room) {
  z_stream z{};
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return "gzip: cannot initialise the decoder";
  const std::unique_ptr<z_stream, decltype(&inflateEnd)> release(&z, inflateEnd);
  std::string scratch(32 * 1024, '\0');  // decoded bytes are only counted
  std::size_t decoded = 0;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  std::size_t left = in.size();
  for (;;) {
    if (z.avail_in == 0 && left > 0) {
      z.avail_in = static_cast<uInt>(std::min<std::size_t>(left, 1u << 30));
      left -= z.avail_in;
    }
    z.next_out = reinterpret_cast<Bytef*>(scratch.data());
    z.avail_out = static_cast<uInt>(scratch.size());
    const int rc = inflate(&z, Z_NO_FLUSH);
    decoded += scratch.size() - z.avail_out;
    if (decoded > room) return fmt::format("gzip: decoded body larger than {} bytes", room);
    if (rc == Z_STREAM_END) return std::nullopt;
    if (rc == Z_BUF_ERROR && z.avail_in == 0 && left == 0) return "gzip: unexpected end of data";
    if (rc != Z_OK && rc != Z_BUF_ERROR) return std::string("gzip: ") + (z.msg ? z.msg : "invalid data");
  }
}

}  // namespace

Result<std::string> gunzip(std::string_view compressed, std::size_t limit) {
  const auto decompressor = decompressors().take();
  std::string out;
  out.resize(std::min(limit, initialSize(compressed)));
  std::size_t produced = 0;
  std::size_t at = 0;  // where the current member starts in `compressed`
  // One member a call; another may follow, as gzip(1) writes for concatenated files.
  for (;;) {
    const std::string_view member = compressed.substr(at);
    std::size_t read = 0, made = 0;
    const libdeflate_result rc = libdeflate_gzip_decompress_ex(
        decompressor.get(), member.data(), member.size(), out.data() + produced, out.size() - produced, &read, &made);
    if (rc == LIBDEFLATE_INSUFFICIENT_SPACE) {
      if (out.size() >= limit) return fail(fmt::format("gzip: decoded body larger than {} bytes", limit));
      // The member is decoded again from its start into the larger room.
      out.resize(std::min(limit, std::max<std::size_t>(out.size() * 2, 1)));
      continue;
    }
    if (rc != LIBDEFLATE_SUCCESS) return fail(zlibFinds(member, limit - produced).value_or("gzip: invalid data"));
    constexpr unsigned char kHeaderCrc = 2;  // in the header's flags
    if (static_cast<unsigned char>(member[3]) & kHeaderCrc) {
      if (auto fault = zlibFinds(member.substr(0, read), made)) return fail(*fault);
    }
    produced += made;
    at += read;
    if (at == compressed.size()) break;
  }
  out.resize(produced);
  return out;
}

std::string gzip(std::string_view plain) {
  const auto compressor = compressors().take();
  std::string out;
  out.resize_and_overwrite(libdeflate_gzip_compress_bound(compressor.get(), plain.size()),
                           [&](char* room, std::size_t size) {
                             // Never 0 (no room) with the bound's room.
                             return libdeflate_gzip_compress(compressor.get(), plain.data(), plain.size(), room, size);
                           });
  // Pages shrink several times over: the answer does not hold the bound's room while it is sent.
  out.shrink_to_fit();
  return out;
}

}  // namespace quorva::proxy
