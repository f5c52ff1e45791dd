// Opening the on-demand library as the program does: the version check that
// keeps a stale install from crashing us, and the table it hands out.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>

#include "ondemand/library.h"
#include "starter/zip_builder.h"
#include "starter/zip_reader.h"
#include "support/scratch.h"

namespace quorva::ondemand {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

const std::filesystem::path kLibrary = QUORVA_ONDEMAND_LIBRARY;

TEST(OpenLibrary, RefusesAProgramOfAnotherVersionNamingBothVersions) {
  auto opened = openLibrary(kLibrary, "0.0.1-stale");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().message, "load " + kLibrary.string() + ": the library is from quorva " QUORVA_VERSION
                                    ", this program is quorva 0.0.1-stale; install both from the same build");
}

TEST(OpenLibrary, FilesThatAreNotTheLibraryAreErrors) {
  test::ScratchDir dir;
  test::writeFile(dir / "text.so", "not a shared object");
  struct Case {
    const char* name;
    std::filesystem::path file;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"missing", dir / "missing.so", "cannot open shared object file"},
      {"not a shared object", dir / "text.so", "text.so"},
      // A real shared library without our entry: libz is linked into every test.
      {"another library", "libz.so.1", "not a quorva library (no quorva_ondemand_library)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto opened = openLibrary(c.file, QUORVA_VERSION);
    ASSERT_FALSE(opened);
    EXPECT_THAT(opened.error().message, StartsWith("load " + c.file.string() + ": "));
    EXPECT_THAT(opened.error().message, HasSubstr(c.want));
  }
}

// The table of the opened library serves through the program's own
// interfaces; a ZIP read needs no network.
TEST(OpenLibrary, MatchingVersionsHandOutWorkingImplementations) {
  auto opened = openLibrary(kLibrary, QUORVA_VERSION);
  ASSERT_TRUE(opened) << opened.error().message;
  const Library& library = **opened;

  auto zip = library.openZip(test::buildZip({test::zipDir("layout/"), test::zipFile("layout/a.txt", "hello")}));
  ASSERT_TRUE(zip) << zip.error().message;
  const auto& entries = (*zip)->entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_TRUE(entries[0].directory);
  EXPECT_EQ(entries[1].name, "layout/a.txt");
  EXPECT_FALSE(entries[1].directory);
  auto entry = (*zip)->open(1);
  ASSERT_TRUE(entry) << entry.error().message;
  std::array<char, 16> buffer{};
  auto n = (*entry)->read(buffer);
  ASSERT_TRUE(n) << n.error().message;
  EXPECT_EQ(std::string(buffer.data(), *n), "hello");
  EXPECT_TRUE((*entry)->close());

  auto notZip = library.openZip("not an archive");
  ASSERT_FALSE(notZip);
  EXPECT_EQ(notZip.error().message, "not a zip archive");
}

}  // namespace
}  // namespace quorva::ondemand
