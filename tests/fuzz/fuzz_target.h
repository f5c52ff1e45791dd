#pragma once
// What every fuzz target defines. libFuzzer calls LLVMFuzzerTestOneInput; the
// test suite's build renames both functions per target (see CMakeLists.txt)
// so one driver runs every target over its seed corpus and its inputs at the
// limits.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

// Inputs larger and deeper than a fuzzer reaches, built when the suite runs.
std::vector<std::string> fuzzLimitInputs();

namespace quorva::fuzz {

inline std::string_view asText(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The input cut at every NUL byte.
std::vector<std::string> splitOnNul(std::string_view text);

// A fresh directory under the system's temporary one for the whole run,
// removed when the process ends.
const std::filesystem::path& scratchDir();

[[noreturn]] void checkFailed(const char* file, int line, const char* condition, std::string_view detail);

}  // namespace quorva::fuzz

// An invariant of the code under test: a broken one aborts, which both
// libFuzzer and ctest report with the input that broke it.
#define FUZZ_CHECK(condition, detail)                                                        \
  do {                                                                                       \
    if (!(condition)) ::quorva::fuzz::checkFailed(__FILE__, __LINE__, #condition, (detail)); \
  } while (0)
