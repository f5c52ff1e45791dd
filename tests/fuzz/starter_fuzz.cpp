// The starter unpacker: the whole input is an archive, unpacked into a
// scratch directory. Whatever the bytes, nothing may appear beside the
// target, and nothing in it may be a link that leads elsewhere.

#include <unistd.h>

#include <filesystem>

#include "fuzz_target.h"
#include "fuzz_limits.h"
#include "starter/unzip.h"
#include "starter/zip_builder.h"

namespace {

namespace fs = std::filesystem;

const fs::path& scratch() {
  static const fs::path dir = [] {
    std::string pattern = (fs::temp_directory_path() / "quorva-fuzz-starter-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    return fs::path(pattern);
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path target = scratch() / "target";
  auto archive = quorva::starter::ZipArchive::open(std::string(quorva::fuzz::asText(data, size)));
  if (archive) {
    const auto written = archive->extractTo(target);
    FUZZ_CHECK(written || !written.error().message.empty(), "a failure without a message");
  }

  for (const auto& entry : fs::directory_iterator(scratch())) {
    FUZZ_CHECK(entry.path() == target, entry.path().string());
  }
  std::error_code ec;
  if (fs::exists(target)) {
    for (auto it = fs::recursive_directory_iterator(target, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      FUZZ_CHECK(!it->is_symlink(), it->path().string());
      FUZZ_CHECK(it->is_regular_file() || it->is_directory(), it->path().string());
    }
    FUZZ_CHECK(!ec, ec.message());
  }
  fs::remove_all(target);
  return 0;
}

std::vector<std::string> fuzzLimitInputs() {
  using namespace quorva::fuzz;
  using quorva::testing::buildZip;
  using quorva::testing::zipDir;
  using quorva::testing::zipFile;
  using quorva::testing::zipSymlink;
  const std::string bad = overlongAndSurrogateForms();
  // A ZIP name holds at most 65,535 bytes.
  const std::string longName = longPath();
  return {
      buildZip({zipFile(longName, "deep")}),
      buildZip({zipFile(repeated("../", kLongPathBytes - 2) + "x", "out")}),
      buildZip({zipFile(repeated("a/../", kLongPathBytes - 1) + "x", "in")}),
      buildZip({zipFile(repeated("./", kLongPathBytes - 1) + "x", "in")}),
      buildZip({zipFile(bad.substr(0, kLongPathBytes / 4 * 4), "bad"), zipFile("ok.txt", "ok")}),
      buildZip({zipFile("layout/theme.liquid", repeated("x", kLongLineBytes))}),
      buildZip({zipDir("a/"), zipSymlink("a/link", "../../outside"), zipFile("a/link/x", "through the link")}),
      buildZip({zipSymlink("link", "/tmp"), zipFile("link/escape", "x")}),
  };
}
