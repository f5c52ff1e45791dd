#pragma once
// gzip's CRC-32. Every gzip page the proxy answers is checked once as it is
// decoded and once more as it is encoded; zlib's table-driven loop took a
// tenth of the time of a page, so processors with carry-less multiplication
// fold 64 bytes a step instead.

#include <cstdint>
#include <string_view>

namespace quorva::proxy {

// The CRC-32 of `data` continued from `crc` (0 to start), the value zlib's
// crc32() gives.
std::uint32_t crc32(std::uint32_t crc, std::string_view data);

}  // namespace quorva::proxy
