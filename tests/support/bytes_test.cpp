/*
 * Tests formatByteSize: below 1024 it prints a plain count of bytes, and above that base-1024
 * units from KB to EB with one decimal. 1,048,575 bytes is 1023.999 KB and rounds to 1024.0 KB.
 * The largest 64-bit value, just under 16 EiB, rounds to 16.0 EB.
 */
#include "support/bytes.h"

#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

namespace quorva::support {
namespace {

TEST(FormatByteSize, UsesBase1024WithOneDecimal) {
  constexpr std::uint64_t KiB = 1024, MiB = KiB * 1024, GiB = MiB * 1024, EiB = GiB * 1024 * 1024 * 1024;
  struct Case {
    std::uint64_t bytes;
    const char* want;
  };
  const Case cases[] = {
      {0, "0 B"},
      {1, "1 B"},
      {1023, "1023 B"},
      {1024, "1.0 KB"},
      {1536, "1.5 KB"},
      {10 * KiB + 51, "10.0 KB"},
      {MiB - 1, "1024.0 KB"},  // the unit only changes at 1024 of the next one
      {MiB, "1.0 MB"},
      {3 * MiB + MiB / 4, "3.2 MB"},  // 3.25 rounds to even, as printf does
      {GiB + GiB / 2, "1.5 GB"},
      {GiB * 1024, "1.0 TB"},
      {GiB * 1024 * 1024, "1.0 PB"},
      {EiB, "1.0 EB"},
      {std::numeric_limits<std::uint64_t>::max(), "16.0 EB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(formatByteSize(c.bytes), c.want);
  }
}

}  // namespace
}  // namespace quorva::support
