#include "proxy/process_heaps.h"

#include <malloc.h>

#include <algorithm>
#include <thread>

namespace quorva::proxy {

// Measured by bench/proxy.sh (peak RSS and requests per second). Every
// request being served has a thread of its own, and the C library would give each of
// up to eight threads per processor a heap of its own, where freed page
// buffers stay: memory would grow with the number of open tabs. One heap per
// processor serves as fast. And each heap keeps up to 1 MiB free at its top:
// by default a heap gives back its free top above 128 KiB at once, so with a
// page's buffers freed after every answer, every answer returned them to the
// system and faulted them in again. Blocks past 512 KiB still get pages of
// their own.
void tuneProcessHeaps() {
  static const bool set = [] {
    return mallopt(M_ARENA_MAX, static_cast<int>(std::max(2u, std::thread::hardware_concurrency()))) == 1 &&
           mallopt(M_TRIM_THRESHOLD, 1 << 20) == 1 && mallopt(M_MMAP_THRESHOLD, 512 << 10) == 1;
  }();
  (void)set;
}

}  // namespace quorva::proxy
