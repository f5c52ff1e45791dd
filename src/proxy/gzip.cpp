#include "proxy/gzip.h"

#include <zlib.h>

#include <climits>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <semaphore>
#include <system_error>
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
    auto z = std::make_unique<z_stream>();
    // Raw Deflate: the gzip header and trailer are written here.
    if (deflateInit2(z.get(), Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      lock.lock();
      --made_;
      lock.unlock();
      available_.notify_one();
      throw std::bad_alloc();
    }
    return z.release();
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

// Deflate's window: how far back a match may reach, so how much of a page's
// head primes the compressor of its tail.
constexpr std::size_t kWindow = 32 * 1024;

// Deflates `in` onto the end of `out`, ending with `flush`: Z_FINISH for the
// last part of a stream, Z_SYNC_FLUSH for a part that another continues.
void deflateInto(z_stream& z, std::string_view in, int flush, std::string& out) {
  std::size_t produced = out.size();
  // Pages shrink several times over; start small and grow rather than hold their whole size.
  out.resize(produced + in.size() / 8 + 4096);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = 0;
  std::size_t left = in.size();
  for (;;) {
    if (z.avail_in == 0 && left > 0) {
      z.avail_in = static_cast<uInt>(std::min(left, kStep));
      left -= z.avail_in;
    }
    if (produced == out.size()) out.resize(out.size() * 2);
    z.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
    z.avail_out = static_cast<uInt>(std::min(out.size() - produced, kStep));
    const uInt room = z.avail_out;
    const int now = left == 0 ? flush : Z_NO_FLUSH;
    const int rc = deflate(&z, now);
    produced += room - z.avail_out;
    if (rc == Z_STREAM_END) break;
    // A flush is whole once the input is in and the output did not fill.
    if (now == Z_SYNC_FLUSH && z.avail_in == 0 && z.avail_out > 0) break;
  }
  out.resize(produced);
}

// Deflates `in` onto `out` with a compressor from the pool.
void deflatePooled(std::string_view in, int flush, std::string& out) {
  const std::unique_ptr<z_stream, void (*)(z_stream*)> z(deflaters().take(), [](z_stream* z) { deflaters().give(z); });
  deflateInto(*z, in, flush, out);
}

// The tail of a page, compressed on another thread while the caller
// compresses the head: a deflate stream ended at a byte boundary may be
// continued by another stream whose compressor was primed with the last
// window of what came before, and the two read as one.
struct TailJob {
  std::string_view input;
  std::string_view dictionary;
  std::string output;
  bool failed = false;  // out of memory on the worker: the caller does it all
  std::binary_semaphore done{0};
  bool waited = false;

  void wait() {
    if (!waited) done.acquire();
    waited = true;
  }
};

struct TailWait {
  void operator()(TailJob* job) const { job->wait(); }
};

// One thread that compresses tails. At one page at a time a second processor
// sits idle while a page of tens of kilobytes is compressed, the longest step
// of its answer; with more pages in flight the processors are busy anyway, and
// priming a second compressor would only add work.
class TailWorker {
 public:
  // Gives `job` to the worker if it is free; false if another page has it.
  bool offer(TailJob* job) {
    {
      std::lock_guard lock(mutex_);
      if (job_ != nullptr) return false;
      if (!started_) {
        if (deflateInit2(&z_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
          return false;
        try {
          std::thread([this] { run(); }).detach();
        } catch (const std::system_error&) {
          deflateEnd(&z_);
          return false;
        }
        started_ = true;
      }
      job_ = job;
    }
    wake_.notify_one();
    return true;
  }

 private:
  void run() {
    for (;;) {
      TailJob* job;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return job_ != nullptr; });
        job = job_;
      }
      deflateReset(&z_);
      deflateSetDictionary(&z_, reinterpret_cast<const Bytef*>(job->dictionary.data()),
                           static_cast<uInt>(job->dictionary.size()));
      try {
        deflateInto(z_, job->input, Z_FINISH, job->output);
      } catch (const std::bad_alloc&) {
        job->failed = true;
      }
      {
        std::lock_guard lock(mutex_);
        job_ = nullptr;
      }
      job->done.release();  // the job belongs to its page again from here
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  TailJob* job_ = nullptr;
  bool started_ = false;
  z_stream z_{};  // the worker's own, set up when it starts
};

TailWorker& tailWorker() {
  static auto* worker = new TailWorker;  // its thread waits on it to the end of the process
  return *worker;
}

// Where a page is cut between the caller and the tail worker, 0 for not at
// all: small pages cost more to hand over than they save. Priming the tail's
// compressor with the window before it costs about half as much as
// compressing that window, so the head takes a quarter window more than half.
std::size_t splitPoint(std::size_t size) {
  static const bool spare = std::thread::hardware_concurrency() > 1;
  if (!spare || size < 48 * 1024) return 0;
  return size / 2 + kWindow / 4;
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

std::string gzip(std::string_view plain, bool spareProcessor) {
  // The member's header as zlib writes it: no name, no time, made on Unix.
  static constexpr char kHeader[10] = {'\x1f', '\x8b', Z_DEFLATED, 0, 0, 0, 0, 0, 0, 3};
  std::string out(kHeader, sizeof kHeader);
  const std::size_t split = spareProcessor ? splitPoint(plain.size()) : 0;
  TailJob tail;
  if (split > 0) {
    tail.input = plain.substr(split);
    const std::size_t primer = std::min(split, kWindow);
    tail.dictionary = plain.substr(split - primer, primer);
  }
  const bool shared = split > 0 && tailWorker().offer(&tail);
  // The worker reads the page and `tail` until it is done, however this call ends.
  const std::unique_ptr<TailJob, TailWait> waiting(shared ? &tail : nullptr);
  deflatePooled(shared ? plain.substr(0, split) : plain, shared ? Z_SYNC_FLUSH : Z_FINISH, out);
  const std::uint32_t crc = crc32(0, plain);
  if (shared) {
    tail.wait();
    if (!tail.failed) {
      out += tail.output;
    } else {
      out.resize(sizeof kHeader);
      deflatePooled(plain, Z_FINISH, out);
    }
  }
  const std::uint32_t trailer[2] = {crc, static_cast<std::uint32_t>(plain.size())};
  for (std::uint32_t field : trailer)
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>(field >> shift & 0xff));
  return out;
}

}  // namespace quorva::proxy
