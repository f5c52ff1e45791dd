// The starter unpacker. The first byte picks the mode: the rest is either an
// archive's bytes, or entries cut at NUL bytes (name, content, name, ...; a
// name starting with \x01 is a symbolic link to its content) made into an
// archive here, so the names reach the unpacker whole. Unpacked into a
// scratch directory, nothing may appear beside the target, and nothing in it
// may be a link that leads elsewhere.

#include <filesystem>
#include <optional>
#include <set>

#include "fuzz_target.h"
#include "fuzz_limits.h"
#include "starter/unzip.h"
#include "starter/zip_builder.h"

namespace {

namespace fs = std::filesystem;


// An archive of the entries described, or nothing when the ZIP library refuses one.
std::optional<std::string> archiveOf(std::string_view description) {
  using namespace quorva::test;
  const auto parts = quorva::fuzz::splitOnNul(description);
  std::vector<ZipItem> items;
  std::set<std::string> names;
  for (std::size_t i = 0; i < parts.size() && items.size() < 16; i += 2) {
    std::string name = parts[i];
    std::string content = i + 1 < parts.size() ? parts[i + 1] : std::string();
    // What the ZIP library itself refuses to write.
    if (name.empty() || name == "\x01" || name.size() > 65535 || !names.insert(name).second) continue;
    if (!name.empty() && name.front() == '\x01') {
      items.push_back(zipSymlink(name.substr(1), content));
    } else if (!name.empty() && name.back() == '/') {
      items.push_back(zipDir(name));
    } else {
      items.push_back(zipFile(name, content));
    }
  }
  if (items.empty()) return std::nullopt;
  try {
    return buildZip(items);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view rest = quorva::fuzz::asText(data + 1, size - 1);
  std::optional<std::string> bytes = (data[0] & 1) ? archiveOf(rest) : std::string(rest);
  if (!bytes) return 0;
  const fs::path target = quorva::fuzz::scratchDir() / "target";
  auto archive = quorva::starter::ZipArchive::open(std::move(*bytes));
  if (archive) {
    const auto written = archive->extractTo(target);
    FUZZ_CHECK(written || !written.error().message.empty(), "a failure without a message");
  }

  for (const auto& entry : fs::directory_iterator(quorva::fuzz::scratchDir())) {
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
  using quorva::test::buildZip;
  using quorva::test::zipDir;
  using quorva::test::zipFile;
  using quorva::test::zipSymlink;
  const std::string bad = overlongAndSurrogateForms();
  // A ZIP name holds at most 65,535 bytes.
  const std::string longName = longPath();
  std::vector<std::string> archives = {
      buildZip({zipFile(longName, "deep")}),
      buildZip({zipFile(repeated("../", kLongPathBytes - 2) + "x", "out")}),
      buildZip({zipFile(repeated("a/../", kLongPathBytes - 1) + "x", "in")}),
      buildZip({zipFile(repeated("./", kLongPathBytes - 1) + "x", "in")}),
      buildZip({zipFile(bad.substr(0, kLongPathBytes / 4 * 4), "bad"), zipFile("ok.txt", "ok")}),
      buildZip({zipFile("layout/theme.liquid", repeated("x", kLongLineBytes))}),
      buildZip({zipDir("a/"), zipSymlink("a/link", "../../outside"), zipFile("a/link/x", "through the link")}),
      buildZip({zipSymlink("link", "/tmp"), zipFile("link/escape", "x")}),
  };
  for (auto& archive : archives) archive.insert(archive.begin(), '\0');
  return archives;
}
