/*
 * Hashes a whole buffer in one nettle SHA-256 pass and spells the 32-byte digest in hex, high
 * nibble first, so byte 0xAB gives "ab".
 */
#include "support/sha256.h"

#include <nettle/sha2.h>

namespace quorva::support {

std::string sha256Hex(std::string_view data) {
  sha256_ctx ctx;
  sha256_init(&ctx);
  sha256_update(&ctx, data.size(), reinterpret_cast<const std::uint8_t*>(data.data()));
  std::uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(&ctx, sizeof digest, digest);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * sizeof digest);
  for (std::uint8_t b : digest) {
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
  }
  return out;
}

}  // namespace quorva::support
