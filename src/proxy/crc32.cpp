#include "proxy/crc32.h"

#include <zlib.h>

#include <cstddef>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define QUORVA_CRC_FOLD 1
#endif

namespace quorva::proxy {

namespace {

#ifdef QUORVA_CRC_FOLD

// Folding with PCLMULQDQ (Gopal et al., "Fast CRC Computation for Generic
// Polynomials Using PCLMULQDQ Instruction", Intel, 2009). The data read as a
// polynomial over GF(2) is reduced modulo gzip's polynomial; a carry-less
// product is exactly a product over GF(2), so four 128-bit lanes can each be
// moved 512 bits ahead by two multiplications by x^(512±32) mod P and added
// (XOR) to the next 64 bytes. The lanes are then folded into one, the rest
// taken 16 bytes a step, and the 128 bits left reduced to 32 by Barrett's
// method. All constants are bit-reflected, as gzip's CRC is.
//
#define QUORVA_CLMUL __attribute__((target("pclmul,sse4.1")))

QUORVA_CLMUL inline __m128i load(const unsigned char* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// `x` moved ahead by the distance `k` stands for, added to `next`.
QUORVA_CLMUL inline __m128i ahead(__m128i x, __m128i k, __m128i next) {
  return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), next);
}

// `state` is the inverted running CRC; `n` is a multiple of 16, at least 64.
QUORVA_CLMUL std::uint32_t fold(const unsigned char* p, std::size_t n, std::uint32_t state) {
  const __m128i by512 = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);  // x^480, x^544 mod P
  const __m128i by128 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);  // x^96, x^160 mod P
  const __m128i by64 = _mm_set_epi64x(0, 0x0163cd6124);              // x^64 mod P
  const __m128i barrett = _mm_set_epi64x(0x01f7011641, 0x01db710641);  // mu, P
  const __m128i low32 = _mm_setr_epi32(-1, 0, -1, 0);

  __m128i x1 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(state)));
  __m128i x2 = load(p + 16);
  __m128i x3 = load(p + 32);
  __m128i x4 = load(p + 48);
  p += 64;
  n -= 64;
  for (; n >= 64; p += 64, n -= 64) {
    x1 = ahead(x1, by512, load(p));
    x2 = ahead(x2, by512, load(p + 16));
    x3 = ahead(x3, by512, load(p + 32));
    x4 = ahead(x4, by512, load(p + 48));
  }
  x1 = ahead(x1, by128, x2);
  x1 = ahead(x1, by128, x3);
  x1 = ahead(x1, by128, x4);
  for (; n >= 16; p += 16, n -= 16) x1 = ahead(x1, by128, load(p));

  // 128 bits to 64, then to 32.
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, by128, 0x10));
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 4), _mm_clmulepi64_si128(_mm_and_si128(x1, low32), by64, 0x00));
  __m128i q = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), barrett, 0x10);
  q = _mm_clmulepi64_si128(_mm_and_si128(q, low32), barrett, 0x00);
  return static_cast<std::uint32_t>(_mm_extract_epi32(_mm_xor_si128(x1, q), 1));
}

bool canFold() {
  static const bool able = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return able;
}

#endif

}  // namespace

std::uint32_t crc32(std::uint32_t crc, std::string_view data) {
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  std::size_t n = data.size();
#ifdef QUORVA_CRC_FOLD
  if (n >= 64 && canFold()) {
    const std::size_t whole = n & ~std::size_t{15};
    crc = ~fold(p, whole, ~crc);
    p += whole;
    n -= whole;
  }
#endif
  if (n == 0) return crc;
  return static_cast<std::uint32_t>(crc32_z(crc, p, n));
}

}  // namespace quorva::proxy
