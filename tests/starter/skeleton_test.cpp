/*
 * Tests installSkeleton, which unpacks a starter-theme ZIP into a new directory, rewrites the
 * archive's theme.json with the chosen name and adds a project file when the archive has none.
 * Each test builds its archive in memory with buildZip, installs into a fresh ScratchDir and reads
 * back what reached the disk. The count returned covers only the archive's own files. The cases
 * cover key order and JSON escaping in the rewritten manifest, and manifests left as they were:
 * non-objects and ones over a megabyte. They also cover an archive with no manifest and archives
 * refused whole with an "invalid zip:" message.
 */
#include "starter/skeleton.h"

#include <gtest/gtest.h>

#include "starter/scaffold.h"
#include "starter/zip_builder.h"
#include "support/scratch.h"

namespace quorva::starter {
namespace {

using quorva::test::ScratchDir;
using quorva::test::buildZip;
using quorva::test::zipDir;
using quorva::test::zipFile;

namespace fs = std::filesystem;

TEST(InstallSkeletonTest, NamesTheThemeWithSortedKeysAndAddsTheProjectTemplate) {
  ScratchDir dir;
  const fs::path target = dir / "shop";
  const std::string archive = buildZip({
      zipDir("layout/"),
      zipFile("layout/theme.liquid", "{{ content_for_layout }}"),
      zipFile("theme.json", R"({"version": "2.1.0", "name": "Wren", "author": "Platform", "tags": ["a", "<b>"]})"),
  });

  // The directory entry layout/ is not counted, so layout/theme.liquid and theme.json make the 2
  // checked below.
  auto count = installSkeleton(archive, target, "shop");
  ASSERT_TRUE(count.has_value()) << count.error().message;
  EXPECT_EQ(*count, 2);  // the added quorva.toml is not counted
  EXPECT_EQ(test::readFile(target / "theme.json"),
            "{\n"
            "  \"author\": \"Platform\",\n"
            "  \"name\": \"shop\",\n"
            "  \"tags\": [\n"
            "    \"a\",\n"
            "    \"\\u003cb\\u003e\"\n"
            "  ],\n"
            "  \"version\": \"2.1.0\"\n"
            "}");
  EXPECT_EQ(test::readFile(target / "quorva.toml"), projectTemplate());
}

// A project file shipped in the archive is written as the archive had it instead of the template,
// and it counts as one of the two files.
TEST(InstallSkeletonTest, KeepsTheArchivesOwnProjectFile) {
  ScratchDir dir;
  const std::string archive = buildZip({zipFile("quorva.toml", "[environments.development]\nstore = \"s1\"\n"),
                                        zipFile("layout/theme.liquid", "x")});
  auto count = installSkeleton(archive, dir / "t", "t");
  ASSERT_TRUE(count.has_value()) << count.error().message;
  EXPECT_EQ(*count, 2);
  EXPECT_EQ(test::readFile(dir / "t/quorva.toml"), "[environments.development]\nstore = \"s1\"\n");
}

// The name is copied into the manifest verbatim, and only its quotes and backslash gain JSON
// escapes, so parsing the file gives back exactly the typed name.
TEST(InstallSkeletonTest, NameIsWrittenAsTypedAndEscapedAsJSON) {
  ScratchDir dir;
  const std::string name = "my \"best\" theme\\v2";
  auto count = installSkeleton(buildZip({zipFile("theme.json", R"({"name": "Wren"})")}), dir / "t", name);
  ASSERT_TRUE(count.has_value()) << count.error().message;
  EXPECT_EQ(test::readFile(dir / "t/theme.json"), "{\n  \"name\": \"my \\\"best\\\" theme\\\\v2\"\n}");
}

// theme.json is renamed only when it is a JSON object; anything else stays as the archive had it.
TEST(InstallSkeletonTest, LeavesAManifestThatIsNoObjectAlone) {
  // An array, text that fails to parse, a bare string, null and an empty file are all written byte
  // for byte. So is the empty manifest, which still produces a theme.json.
  for (const std::string manifest : {"[1, 2]", "not json {", "\"Wren\"", "null", ""}) {
    SCOPED_TRACE(manifest);
    ScratchDir dir;
    auto count = installSkeleton(buildZip({zipFile("theme.json", manifest)}), dir / "t", "renamed");
    ASSERT_TRUE(count.has_value()) << count.error().message;
    EXPECT_EQ(test::readFile(dir / "t/theme.json"), manifest);
  }
}

// A manifest far beyond any theme's took gigabytes to parse and re-indent.
TEST(InstallSkeletonTest, LeavesAManifestOverOneMegabyteAlone) {
  ScratchDir dir;
  // The padding alone is 1u << 20 = 1,048,576 bytes, so the whole manifest is just past one
  // megabyte and must come back unchanged, name included.
  const std::string manifest = R"({"name": "Wren", "pad": ")" + std::string(1u << 20, 'x') + "\"}";
  auto count = installSkeleton(buildZip({zipFile("theme.json", manifest)}), dir / "t", "renamed");
  ASSERT_TRUE(count.has_value()) << count.error().message;
  EXPECT_EQ(test::readFile(dir / "t/theme.json"), manifest);
}

TEST(InstallSkeletonTest, WithoutManifestOnlyTheFilesAndTemplateAreWritten) {
  ScratchDir dir;
  auto count = installSkeleton(buildZip({zipFile("layout/theme.liquid", "x")}), dir / "t", "t");
  ASSERT_TRUE(count.has_value()) << count.error().message;
  // No theme.json is made up when the archive lacks one, yet the project file is still added.
  EXPECT_FALSE(fs::exists(dir / "t/theme.json"));
  EXPECT_TRUE(fs::exists(dir / "t/quorva.toml"));
}

TEST(InstallSkeletonTest, UnreadableArchivesFailAsInvalidZip) {
  struct Case {
    std::string name, bytes, want;
  };
  // The second case is a well-formed ZIP whose only entry climbs two levels up. It fails with the
  // same "invalid zip:" prefix as bytes that are no ZIP at all, followed by the quoted name and
  // the reason.
  const std::vector<Case> cases = {
      {"not a zip", "<html>oops</html>", "invalid zip: not a zip archive"},
      {"hostile", buildZip({zipFile("../../evil", "x")}),
       "invalid zip: unsafe entry name \"../../evil\": leads outside the target directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    auto count = installSkeleton(c.bytes, dir / "t", "t");
    ASSERT_FALSE(count.has_value());
    EXPECT_EQ(count.error().message, c.want);
    // A refused archive leaves neither the target directory nor a file two levels up, beside the
    // scratch directory's contents.
    EXPECT_FALSE(fs::exists(dir / "t"));
    EXPECT_FALSE(fs::exists(dir / "evil"));
  }
}

}  // namespace
}  // namespace quorva::starter
