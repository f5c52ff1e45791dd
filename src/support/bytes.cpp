/*
 * Formats a byte count in binary units for messages.
 */
#include "support/bytes.h"

#include <fmt/format.h>

namespace quorva::support {

std::string formatByteSize(std::uint64_t bytes) {
  constexpr std::uint64_t kUnit = 1024;
  if (bytes < kUnit) return fmt::format("{} B", bytes);
  std::uint64_t div = kUnit;
  int exp = 0;
  // Example: 1536 gives n = 1, so the loop never runs, div = 1024 and exp = 0, which prints "1.5
  // KB".
  for (std::uint64_t n = bytes / kUnit; n >= kUnit; n /= kUnit) {
    div *= kUnit;
    ++exp;
  }
  return fmt::format("{:.1f} {}B", static_cast<double>(bytes) / static_cast<double>(div), "KMGTPE"[exp]);
}

}  // namespace quorva::support
