// Runs fuzz targets without libFuzzer: every file of a target's seed corpus,
// then the target's inputs at the limits. Usage: fuzz_regression <target> <corpus dir>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Each line of the included target list expands here into declarations of that target's renamed
// test-one function and limit-input builder; the same list is included again below to fill
// kTargets, so every declared target gets a table entry.
#define QUORVA_FUZZ_TARGET(name)                                                  \
  extern "C" int quorva_fuzz_one_##name(const std::uint8_t* data, std::size_t size); \
  std::vector<std::string> quorva_fuzz_limits_##name();
#include "fuzz_targets.inc"
#undef QUORVA_FUZZ_TARGET

namespace {

// One runnable target: the name matched against the first argument, the function that tests one
// input, and the builder of its inputs at the limits.
struct Target {
  const char* name;
  int (*one)(const std::uint8_t*, std::size_t);
  std::vector<std::string> (*limits)();
};

constexpr Target kTargets[] = {
#define QUORVA_FUZZ_TARGET(name) {#name, quorva_fuzz_one_##name, quorva_fuzz_limits_##name},
#include "fuzz_targets.inc"
#undef QUORVA_FUZZ_TARGET
};

void feed(const Target& target, const std::string& input) {
  // A copy of exactly the input's size, so AddressSanitizer sees a read past its end.
  std::vector<std::uint8_t> bytes(input.begin(), input.end());
  // The return value is ignored: a failed FUZZ_CHECK aborts the whole process instead of
  // returning, and the name printed before each call shows which input it was.
  target.one(bytes.data(), bytes.size());
}

}  // namespace

int main(int argc, char** argv) {
  // Exit status 2 is for a wrong command line, 1 for a corpus with no seed, 0 when every input
  // ran.
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <target> <corpus dir>\n", argv[0]);
    return 2;
  }
  const auto* target = std::find_if(std::begin(kTargets), std::end(kTargets),
                                    [&](const Target& t) { return std::strcmp(t.name, argv[1]) == 0; });
  if (target == std::end(kTargets)) {
    std::fprintf(stderr, "unknown fuzz target %s\n", argv[1]);
    return 2;
  }

  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(argv[2])) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  // directory_iterator gives no fixed order, so sorting makes each run feed the seeds in the same
  // order.
  std::sort(files.begin(), files.end());
  // An empty corpus fails instead of passing with nothing run.
  if (files.empty()) {
    std::fprintf(stderr, "%s: no seed in %s\n", target->name, argv[2]);
    return 1;
  }
  // The timing also covers building the inputs at the limits, which happens inside
  // target->limits() below.
  const auto start = std::chrono::steady_clock::now();
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    std::string input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::fprintf(stderr, "%s: %s\n", target->name, file.filename().c_str());
    feed(*target, input);
  }
  const auto limits = target->limits();
  for (std::size_t i = 0; i < limits.size(); ++i) {
    std::fprintf(stderr, "%s: input at the limits #%zu (%zu bytes)\n", target->name, i, limits[i].size());
    feed(*target, limits[i]);
  }
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  std::printf("%s: %zu seeds and %zu inputs at the limits in %lld ms\n", target->name, files.size(), limits.size(),
              static_cast<long long>(ms));
  return 0;
}
