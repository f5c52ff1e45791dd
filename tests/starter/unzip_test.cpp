/*
 * Tests the unpacking layer under the skeleton installer. safeEntryPath turns an entry name into a
 * clean relative path or refuses it. ZipArchive is opened from bytes with optional UnpackLimits
 * and then extracted into a directory. Opening checks every name, the entry count and whether the
 * bytes hold any files, before anything is written. extractTo then writes files one at a time, so
 * a failure part-way keeps the files already written and removes the one in progress. The archives
 * come from buildZip, from the system zip tool writing to a pipe, or are patched by claimSize to
 * misstate a size. listTree and bytesBelow check what reached the disk.
 */
#include "starter/unzip.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "starter/tree_listing.h"
#include "starter/zip_builder.h"
#include "support/quote.h"
#include "support/scratch.h"

namespace quorva::starter {
namespace {

using quorva::starter::test_tree::listTree;

using quorva::test::ScratchDir;
using quorva::test::buildZip;
using quorva::test::zipDir;
using quorva::test::zipFile;
using quorva::test::ZipItem;
using quorva::test::zipSymlink;

namespace fs = std::filesystem;

// The umask can only be read by setting it, so it is swapped for 0 and put straight back. Expected
// modes are 0644 or 0755 with the mask's bits cleared: a mask of 022 leaves 0644, while 027 turns
// it into 0640.
mode_t currentUmask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// Cleaning is purely by the text of the name. "." segments and doubled slashes drop out, ".."
// cancels the segment before it, and a trailing slash goes. "a/.." cleans to the empty string,
// which is accepted here. Segments that merely begin with dots, such as "..." or "..foo", are
// ordinary names.
TEST(SafeEntryPathTest, CleansNamesThatStayInside) {
  struct Case {
    std::string name, want;
  };
  const std::vector<Case> cases = {
      {"layout/theme.liquid", "layout/theme.liquid"},
      {"./theme.json", "theme.json"},
      {"a/./b", "a/b"},
      {"a//b", "a/b"},
      {"a/../b", "b"},
      {"assets/", "assets"},
      {"a/..", ""},
      {"...", "..."},
      {"..foo/bar", "..foo/bar"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto path = safeEntryPath(c.name);
    ASSERT_TRUE(path.has_value()) << path.error().message;
    EXPECT_EQ(*path, c.want);
  }
}

// A ".." that climbs above the start is refused at any depth. So are a leading slash (doubled ones
// included), a letter followed by a colon in either case and any backslash wherever it sits, which
// makes "..\\x" fail on the backslash, not on the climb. The empty name is refused too. Each
// message quotes the name through support::quote and then gives the reason.
TEST(SafeEntryPathTest, RefusesNamesThatCouldLeaveTheTarget) {
  struct Case {
    std::string name, reason;
  };
  const std::vector<Case> cases = {
      {"../x", "leads outside the target directory"},
      {"..", "leads outside the target directory"},
      {"a/../../x", "leads outside the target directory"},
      {"./../x", "leads outside the target directory"},
      {"/etc/x", "absolute path"},
      {"//server/share/x", "absolute path"},
      {"C:/x", "names a drive"},
      {"c:x", "names a drive"},
      {"..\\x", "contains a backslash"},
      {"a\\..\\..\\x", "contains a backslash"},
      {"", "empty name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto path = safeEntryPath(c.name);
    ASSERT_FALSE(path.has_value()) << *path;
    EXPECT_EQ(path.error().message, "unsafe entry name " + support::quote(c.name) + ": " + c.reason);
  }
}

// Of the six entries, four are files, hence a count of 4. Directories never listed, such as
// templates/deep/nested, are created as parents. Files get 0644 and directories 0755, both reduced
// by the umask, and the target directory itself follows the same rule.
TEST(ZipArchiveTest, WritesFilesInOrderAndSkipsDirectoryEntries) {
  ScratchDir dir;
  const fs::path target = dir / "theme";
  const std::string bytes = buildZip({
      zipDir("layout/"),
      zipFile("layout/theme.liquid", "<html>{{ content_for_layout }}</html>"),
      zipDir("assets/css/"),
      zipFile("assets/css/theme.css", "body { margin: 0; }"),
      zipFile("templates/deep/nested/index.liquid", "x"),
      zipFile("empty.json", ""),
  });

  auto archive = ZipArchive::open(bytes);
  ASSERT_TRUE(archive.has_value()) << archive.error().message;
  auto count = archive->extractTo(target);
  ASSERT_TRUE(count.has_value()) << count.error().message;

  EXPECT_EQ(*count, 4);
  // listTree sorts its result, so the expected list is in alphabetical order, not archive order.
  EXPECT_EQ(listTree(target), (std::vector<std::string>{
                                  "assets/", "assets/css/", "assets/css/theme.css", "empty.json", "layout/",
                                  "layout/theme.liquid", "templates/", "templates/deep/", "templates/deep/nested/",
                                  "templates/deep/nested/index.liquid"}));
  EXPECT_EQ(test::readFile(target / "layout/theme.liquid"), "<html>{{ content_for_layout }}</html>");
  EXPECT_EQ(test::readFile(target / "empty.json"), "");

  const mode_t mask = currentUmask();
  EXPECT_EQ(test::modeOf(target / "assets/css/theme.css"), 0644u & ~mask);
  EXPECT_EQ(test::modeOf(target / "assets/css"), 0755u & ~mask);
  EXPECT_EQ(test::modeOf(target), 0755u & ~mask);
}

// Servers that zip on the fly write each entry's sizes after its data (and
// zip's streaming mode adds Zip64 fields); such archives are valid.
TEST(ZipArchiveTest, ReadsArchivesWrittenAsAStream) {
  ScratchDir dir;
  test::writeFile(dir / "src/layout/theme.liquid", "{{ content_for_layout }}");
  test::writeFile(dir / "src/assets/css/theme.css", std::string(20000, 'a'));
  // Writing the archive to "-" sends it to standard output, and piping through cat makes that
  // output a pipe rather than a seekable file. Standard input is tied to /dev/null so zip cannot
  // wait on the terminal.
  const std::string command = "cd '" + (dir / "src").string() + "' && zip -qr - . </dev/null | cat > ../stream.zip";
  ASSERT_EQ(std::system(command.c_str()), 0);

  auto archive = ZipArchive::open(test::readFile(dir / "stream.zip"));
  ASSERT_TRUE(archive.has_value()) << archive.error().message;
  auto count = archive->extractTo(dir / "theme");
  ASSERT_TRUE(count.has_value()) << count.error().message;
  EXPECT_EQ(*count, 2);
  EXPECT_EQ(test::readFile(dir / "theme/layout/theme.liquid"), "{{ content_for_layout }}");
  EXPECT_EQ(test::readFile(dir / "theme/assets/css/theme.css"), std::string(20000, 'a'));
}

// The old content is longer than the new, so a file overwritten in place without truncation would
// keep a tail. Reading back exactly "{}" shows the file was replaced whole.
TEST(ZipArchiveTest, ReplacesExistingFiles) {
  ScratchDir dir;
  test::writeFile(dir / "theme/theme.json", "old content that is longer than the new one");
  auto archive = ZipArchive::open(buildZip({zipFile("theme.json", "{}")}));
  ASSERT_TRUE(archive.has_value()) << archive.error().message;
  ASSERT_TRUE(archive->extractTo(dir / "theme").has_value());
  EXPECT_EQ(test::readFile(dir / "theme/theme.json"), "{}");
}

// A hostile entry anywhere in the archive refuses it whole, so not even the
// honest entries before it reach the disk.
TEST(ZipArchiveTest, RefusesHostileArchivesBeforeWritingAnything) {
  struct Case {
    std::string name;
    std::vector<ZipItem> items;
    std::string wantError;
  };
  // Every case puts a hostile entry after an honest one, and open itself fails in each, so
  // extractTo is never reached. listTree over the whole scratch directory must come back empty.
  // The absolute case aims at a fixed /tmp path, checked once after the loop.
  const std::vector<Case> cases = {
      {"parent escape", {zipFile("ok.liquid", "ok"), zipFile("../escaped", "pwned")}, "unsafe entry name \"../escaped\""},
      {"nested escape", {zipFile("ok.liquid", "ok"), zipFile("a/../../escaped", "pwned")}, "unsafe entry name"},
      {"absolute", {zipFile("ok.liquid", "ok"), zipFile("/tmp/quorva-escaped", "pwned")}, "absolute path"},
      {"backslash", {zipFile("ok.liquid", "ok"), zipFile("..\\escaped", "pwned")}, "contains a backslash"},
      {"drive", {zipFile("ok.liquid", "ok"), zipFile("C:/escaped", "pwned")}, "names a drive"},
      {"directory escape", {zipFile("ok.liquid", "ok"), zipDir("../escaped/")}, "leads outside"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    auto archive = ZipArchive::open(buildZip(c.items));
    ASSERT_FALSE(archive.has_value());
    EXPECT_NE(archive.error().message.find(c.wantError), std::string::npos) << archive.error().message;
    EXPECT_EQ(listTree(dir.path()), std::vector<std::string>{});
  }
  EXPECT_FALSE(fs::exists("/tmp/quorva-escaped"));
}

// Messages are checked by substring. The two truncated cases only require some message, since
// finding an empty string always succeeds. Empty bytes fail as holding no files, not as a
// non-archive. A file entry "a/.." is refused as naming no file because it cleans to the empty
// path, which safeEntryPath alone accepts.
TEST(ZipArchiveTest, RefusesWhatIsNotAnArchive) {
  const std::string valid = buildZip({zipFile("layout/theme.liquid", std::string(4000, 'x')),
                                      zipFile("templates/index.liquid", "index")});
  struct Case {
    std::string name, bytes, wantError;
  };
  const std::vector<Case> cases = {
      {"html page", "<html><body>Service unavailable</body></html>", "not a zip archive"},
      {"empty body", "", "archive holds no files"},
      {"truncated to half", valid.substr(0, valid.size() / 2), ""},
      {"truncated end record", valid.substr(0, valid.size() - 10), ""},
      {"only directories", buildZip({zipDir("layout/"), zipDir("templates/")}), "archive holds no files"},
      {"file entry naming the root", buildZip({zipFile("a/..", "x")}), "names no file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto archive = ZipArchive::open(c.bytes);
    ASSERT_FALSE(archive.has_value());
    EXPECT_FALSE(archive.error().message.empty());
    EXPECT_NE(archive.error().message.find(c.wantError), std::string::npos) << archive.error().message;
  }
}

// The entry carries Unix symlink mode bits in its external attributes but is written as a regular
// file whose content is the link's target text. symlink_status is used so that a link at the
// written path would not be followed and mistaken for a file.
TEST(ZipArchiveTest, WritesSymbolicLinkEntriesAsPlainFiles) {
  ScratchDir dir;
  auto archive = ZipArchive::open(buildZip({zipSymlink("snippets/link.liquid", "/etc/passwd"),
                                            zipFile("snippets/after.liquid", "after")}));
  ASSERT_TRUE(archive.has_value()) << archive.error().message;
  auto count = archive->extractTo(dir / "theme");
  ASSERT_TRUE(count.has_value()) << count.error().message;
  EXPECT_EQ(*count, 2);

  const fs::path written = dir / "theme/snippets/link.liquid";
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(written)));
  EXPECT_EQ(test::readFile(written), "/etc/passwd");
}

// Unpacking over a link that already sits in the target must not write through it.
TEST(ZipArchiveTest, DoesNotWriteThroughALinkInTheTarget) {
  // theme.json in the target is already a link to a file beside the target. Extraction must fail
  // with theme.json in the message, and the linked file must still read "untouched".
  ScratchDir dir;
  test::writeFile(dir / "outside.txt", "untouched");
  fs::create_directories(dir / "theme");
  fs::create_symlink(dir / "outside.txt", dir / "theme/theme.json");

  auto archive = ZipArchive::open(buildZip({zipFile("theme.json", "{\"name\": \"x\"}")}));
  ASSERT_TRUE(archive.has_value()) << archive.error().message;
  auto count = archive->extractTo(dir / "theme");
  ASSERT_FALSE(count.has_value());
  EXPECT_NE(count.error().message.find("theme.json"), std::string::npos) << count.error().message;
  EXPECT_EQ(test::readFile(dir / "outside.txt"), "untouched");
}

// The second entry is stored uncompressed so the marker appears verbatim and one byte of it can be
// changed. open still succeeds, and the mismatch only shows when extractTo reads that entry.
// Extraction then stops: first.liquid stays, and third.liquid is never reached.
TEST(ZipArchiveTest, StopsAtACorruptEntryAndKeepsWhatWasWritten) {
  ScratchDir dir;
  const std::string marker = "CORRUPT-ME-PLEASE";
  std::string bytes = buildZip({zipFile("first.liquid", "first"),
                                ZipItem{"second.liquid", marker, ZipItem::Kind::file, /*stored=*/true},
                                zipFile("third.liquid", "third")});
  const auto at = bytes.find(marker);
  ASSERT_NE(at, std::string::npos);
  bytes[at] = 'X';  // the CRC no longer matches the data

  auto archive = ZipArchive::open(bytes);
  ASSERT_TRUE(archive.has_value()) << archive.error().message;
  auto count = archive->extractTo(dir / "theme");
  ASSERT_FALSE(count.has_value());
  EXPECT_NE(count.error().message.find("read entry \"second.liquid\""), std::string::npos)
      << count.error().message;
  EXPECT_EQ(test::readFile(dir / "theme/first.liquid"), "first");
  EXPECT_FALSE(fs::exists(dir / "theme/second.liquid"));  // no half-written file is left behind
  EXPECT_FALSE(fs::exists(dir / "theme/third.liquid"));
}

// The first entry makes layout a regular file, so the second entry cannot get layout as its parent
// directory and extraction fails with "not a directory" in the message.
TEST(ZipArchiveTest, FailsWhenAFileStandsWhereADirectoryIsNeeded) {
  ScratchDir dir;
  auto archive = ZipArchive::open(buildZip({zipFile("layout", "a file"), zipFile("layout/theme.liquid", "x")}));
  ASSERT_TRUE(archive.has_value()) << archive.error().message;
  auto count = archive->extractTo(dir / "theme");
  ASSERT_FALSE(count.has_value());
  EXPECT_NE(count.error().message.find("not a directory"), std::string::npos) << count.error().message;
}

// Sets the uncompressed size an archive of one entry records, in its local
// header and its central directory entry alike.
void claimSize(std::string& zip, std::uint32_t size) {
  // Writes the size little-endian, lowest byte first: 0xFFFFFFF0 becomes the bytes F0 FF FF FF.
  auto put = [&](std::size_t at) {
    for (int i = 0; i < 4; ++i) zip[at + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
  };
  // Only the first signature of each kind is patched, which suits a one-entry archive. In the ZIP
  // format the uncompressed size sits 22 bytes after a local header's signature and 24 bytes after
  // a central directory header's.
  const auto local = zip.find(std::string("PK\x03\x04", 4));
  const auto central = zip.find(std::string("PK\x01\x02", 4));
  ASSERT_NE(local, std::string::npos);
  ASSERT_NE(central, std::string::npos);
  put(local + 22);
  put(central + 24);
}

// Adds up only regular files, so directories count nothing, and a missing directory totals 0.
std::uint64_t bytesBelow(const fs::path& dir) {
  std::uint64_t total = 0;
  if (!fs::exists(dir)) return 0;
  for (const auto& entry : fs::recursive_directory_iterator(dir))
    if (entry.is_regular_file()) total += entry.file_size();
  return total;
}

// One directory and two files make three entries. A limit of 2 is refused at open with the limit
// in the message; a limit of 3 opens, and two files are extracted.
TEST(ZipArchiveTest, StopsAtTheEntryLimitBeforeWritingAnything) {
  ScratchDir dir;
  const std::string zip = buildZip({zipDir("assets/"), zipFile("assets/a", "a"), zipFile("b", "b")});
  auto refused = ZipArchive::open(zip, {.maxEntries = 2});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message, "archive holds more than 2 entries");

  auto archive = ZipArchive::open(zip, {.maxEntries = 3});  // directories count, and the limit itself is allowed
  ASSERT_TRUE(archive.has_value()) << archive.error().message;
  EXPECT_EQ(*archive->extractTo(dir / "t"), 2);
}

// Three 40-byte files make 120 bytes. With a limit of 100, a and b write 80 bytes and c would
// reach 120, so extraction fails on c. With a limit of exactly 120, all three are written. The
// last check pins the default at 256u << 20, 256 MiB.
TEST(ZipArchiveTest, StopsAtTheSizeLimitCountingWhatIsWritten) {
  ScratchDir dir;
  const std::string zip = buildZip({zipFile("a.css", std::string(40, 'a')), zipFile("b.css", std::string(40, 'b')),
                                    zipFile("c.css", std::string(40, 'c'))});
  {
    auto archive = ZipArchive::open(zip, {.maxTotalBytes = 100});
    ASSERT_TRUE(archive.has_value()) << archive.error().message;
    auto count = archive->extractTo(dir / "over");
    ASSERT_FALSE(count.has_value());
    EXPECT_EQ(count.error().message, "archive unpacks to more than 100 bytes");
    // The files within the limit stay; the one that crossed it is gone, not cut.
    EXPECT_EQ(test::readFile(dir / "over/b.css"), std::string(40, 'b'));
    EXPECT_FALSE(fs::exists(dir / "over/c.css"));
  }
  {
    auto archive = ZipArchive::open(zip, {.maxTotalBytes = 120});
    ASSERT_TRUE(archive.has_value()) << archive.error().message;
    EXPECT_EQ(*archive->extractTo(dir / "exact"), 3);
  }
  EXPECT_EQ(UnpackLimits{}.maxTotalBytes, 256u << 20);
}

// claimSize rewrites the uncompressed size the archive states. An entry that really inflates to 1
// MiB while stating 10 bytes still fails against the 64 << 10 = 65,536-byte limit. It leaves no
// bomb.bin and at most that many bytes below the target.
TEST(ZipArchiveTest, SizesTheArchiveClaimsDoNotMoveTheLimit) {
  ScratchDir dir;
  const std::string big(1 << 20, '\0');  // deflates to about a kilobyte
  {
    SCOPED_TRACE("claims less than it holds");
    std::string zip = buildZip({zipFile("bomb.bin", big)});
    claimSize(zip, 10);
    auto archive = ZipArchive::open(zip, {.maxTotalBytes = 64 << 10});
    ASSERT_TRUE(archive.has_value()) << archive.error().message;
    auto count = archive->extractTo(dir / "less");
    ASSERT_FALSE(count.has_value());
    EXPECT_LE(bytesBelow(dir / "less"), 64u << 10);
    EXPECT_FALSE(fs::exists(dir / "less/bomb.bin"));
  }
  {
    SCOPED_TRACE("claims more than it holds");
    std::string zip = buildZip({zipFile("small.bin", std::string(100, 'x'))});
    claimSize(zip, 0xFFFFFFF0u);
    // Nothing is set aside or refused on the claim: what is there is written.
    auto archive = ZipArchive::open(zip, {.maxTotalBytes = 64 << 10});
    ASSERT_TRUE(archive.has_value()) << archive.error().message;
    auto count = archive->extractTo(dir / "more");
    ASSERT_TRUE(count.has_value()) << count.error().message;
    EXPECT_EQ(test::readFile(dir / "more/small.bin"), std::string(100, 'x'));
  }
}

}  // namespace
}  // namespace quorva::starter
