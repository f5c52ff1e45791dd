// gzip bodies of forwarded pages. Any bytes given to the decoder end in a
// result or a clean error within the size limit; any bytes compressed come
// back equal; a compressed body cut short or over the limit is an error.

#include <algorithm>

#include "fuzz_limits.h"
#include "fuzz_target.h"
#include "proxy/gzip.h"

namespace {

using quorva::proxy::gunzip;
using quorva::proxy::gzip;

constexpr std::size_t kLimit = 64 * 1024 * 1024;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = quorva::fuzz::asText(data, size);

  // The input as a body an upstream sent: it may be anything.
  const std::size_t smallLimit = 1 + (size > 0 ? static_cast<unsigned char>(input[0]) * 64 : 0);
  if (auto decoded = gunzip(input, smallLimit)) FUZZ_CHECK(decoded->size() <= smallLimit, "over the limit");
  if (auto decoded = gunzip(input, kLimit)) FUZZ_CHECK(decoded->size() <= kLimit, "over the limit");

  // The input as a page: compressed and decoded again.
  const std::string compressed = gzip(input);
  const auto back = gunzip(compressed, kLimit);
  FUZZ_CHECK(back.has_value(), back.error().message);
  FUZZ_CHECK(*back == input, "round trip changed the page");

  // Two members, as gzip(1) writes for concatenated files.
  const auto twice = gunzip(compressed + compressed, kLimit);
  FUZZ_CHECK(twice.has_value() && *twice == std::string(input) + std::string(input), "two members");

  // Cut short anywhere, the body is refused rather than passed on as whole.
  const std::size_t cut = size == 0 ? 0 : static_cast<unsigned char>(input[size - 1]) % compressed.size();
  FUZZ_CHECK(!gunzip(std::string_view(compressed).substr(0, cut), kLimit).has_value(), "a cut body decoded");

  // One byte over what the limit lets through.
  if (!input.empty()) FUZZ_CHECK(!gunzip(compressed, input.size() - 1).has_value(), "limit ignored");
  return 0;
}

std::vector<std::string> fuzzLimitInputs() {
  using namespace quorva::fuzz;
  std::string random(kLongLineBytes, '\0');
  std::uint32_t state = 0x9e3779b9u;
  for (char& c : random) {
    state = state * 1664525u + 1013904223u;
    c = static_cast<char>(state >> 24);
  }
  return {
      repeated("<p>a page that compresses well</p>\n", kLongLineBytes),
      random,
      std::string(kLongLineBytes, '\0'),
      overlongAndSurrogateForms(),
      gzip(std::string(kLongLineBytes, 'x')),  // decodes far past the small limit
  };
}
