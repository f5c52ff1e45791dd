/*
 * Exercises the theme packager end to end: sanitizeName cleans names, ReadThemeInfo derives an
 * archive name and version from theme.json with a fallback for each part, and Package walks a
 * theme directory, filters it through an ignore matcher and writes a Deflate ZIP, returning the
 * archive's path and file count. PackageTest gives each test a scratch theme/ and work/ pair and a
 * package() helper that loads the theme's own ignore file. Archives are read back through the
 * libzip, unzip and zipinfo helpers of zip_reader.h. The later tests pin down how links, FIFOs, 4
 * GiB files and failed writes are handled, including that a failed run leaves no partial archive
 * behind.
 */
#include "packager/packager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "packager/zip_reader.h"
#include "support/scratch.h"

namespace quorva::packager {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using namespace test;

// The cases show the rule: letters and digits are kept and lower-cased, each space becomes one
// hyphen (two spaces give "a--b"), characters such as '_', tab, '.', '!' and 'é' are dropped, and
// hyphens at either end are trimmed, so " -Shop- " gives "shop".
TEST(SanitizeName, CleansToLowerCaseLettersDigitsAndHyphens) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"My Cool Theme", "my-cool-theme"},
      {"Wren 2.0!", "wren-20"},
      {" -Shop- ", "shop"},
      {"A  B", "a--b"},
      {"under_score\ttab", "underscoretab"},
      {"Café Noir", "caf-noir"},
      // Both lower-case to ASCII letters.
      {"\xE2\x84\xAA"
       "elvin \xC4\xB0stanbul",
       "kelvin-istanbul"},
      {"!!!", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    // The input goes into any failure message, since all cases share one test body.
    SCOPED_TRACE(c.in);
    EXPECT_EQ(sanitizeName(c.in), c.want);
  }
}

// Name and version fall back independently: the name is taken only from a non-empty JSON string
// and is then sanitized, so "!!!" gives an empty name rather than the fallback; otherwise the
// directory name is used as is. The version is kept verbatim when it is a non-empty string and is
// "0.0.0" otherwise. Text that is not JSON, or JSON that is not an object, yields both fallbacks.
TEST(ReadThemeInfo, FallsBackPieceByPiece) {
  struct Case {
    std::string name;
    std::optional<std::string> themeJSON;
    std::string wantName, wantVersion;
  } cases[] = {
      {"no theme.json: the directory name, not cleaned", std::nullopt, "My Shop", "0.0.0"},
      {"name and version", R"({"name": "My Theme", "version": "1.2.0"})", "my-theme", "1.2.0"},
      {"empty version", R"({"name": "My Theme", "version": ""})", "my-theme", "0.0.0"},
      {"numeric version", R"({"name": "My Theme", "version": 1.2})", "my-theme", "0.0.0"},
      {"version kept as written", R"({"version": "v1.0 Beta"})", "My Shop", "v1.0 Beta"},
      {"empty name", R"({"name": "", "version": "2.0.0"})", "My Shop", "2.0.0"},
      {"null name", R"({"name": null})", "My Shop", "0.0.0"},
      {"object name", R"({"name": {"en": "X"}})", "My Shop", "0.0.0"},
      {"name cleaned to nothing", R"({"name": "!!!"})", "", "0.0.0"},
      {"not JSON", "{name: 1", "My Shop", "0.0.0"},
      {"an array", R"(["name", "x"])", "My Shop", "0.0.0"},
      {"null document", "null", "My Shop", "0.0.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh scratch directory for each case keeps one case's theme.json out of the next.
    ScratchDir dir;
    fs::path theme = dir / "My Shop";
    fs::create_directories(theme);
    // Without theme.json the directory name "My Shop" must come back unsanitized, with its capital
    // letters and its space.
    if (c.themeJSON) writeFile(theme / "theme.json", *c.themeJSON);
    Info info = ReadThemeInfo(theme);
    EXPECT_EQ(info.Name, c.wantName);
    EXPECT_EQ(info.Version, c.wantVersion);
  }
}

// A FIFO theme.json hung theme package; one far beyond any manifest was read whole.
TEST(ReadThemeInfo, AFIFOOrAnOversizedManifestReadsAsNone) {
  ScratchDir dir;
  fs::path theme = dir / "My Shop";
  fs::create_directories(theme);
  // Nothing ever writes to this FIFO, so the call has to return on its own, falling back to the
  // directory name.
  ASSERT_EQ(::mkfifo((theme / "theme.json").c_str(), 0644), 0);
  EXPECT_EQ(ReadThemeInfo(theme).Name, "My Shop");
  fs::remove(theme / "theme.json");
  // 2u << 20 is 2 MiB of padding: the file is valid JSON naming "Big", yet a manifest of this size
  // still falls back to the directory name.
  writeFile(theme / "theme.json", R"({"name": "Big", "pad": ")" + std::string(2u << 20, 'x') + "\"}");
  EXPECT_EQ(ReadThemeInfo(theme).Name, "My Shop");
}

TEST(ReadThemeInfo, UsesTheLastElementOfAPathWithATrailingSlash) {
  ScratchDir dir;
  fs::create_directories(dir / "shop");
  // For std::filesystem the last element of "shop/" is empty; the name must still come out as
  // "shop".
  EXPECT_EQ(ReadThemeInfo((dir / "shop").string() + "/").Name, "shop");
}

// No disk space taken, whatever the size.
void sparseFile(const fs::path& path, std::uintmax_t size) {
  // The temporary ofstream creates the file and closes at the end of the statement, because
  // resize_file requires the path to exist.
  std::ofstream{path};
  fs::resize_file(path, size);
}

// work() stands in for the current directory: a relative output name is resolved against it, and
// the default archive lands there rather than in the theme.
class PackageTest : public ::testing::Test {
 protected:
  fs::path theme() const { return dir_ / "theme"; }
  fs::path work() const { return dir_ / "work"; }
  void SetUp() override {
    fs::create_directories(theme());
    fs::create_directories(work());
  }
  // The default content "x" gives a non-empty file where only the file's presence matters.
  void file(const std::string& rel, const std::string& content = "x") { writeFile(theme() / rel, content); }
  // An empty output asks for the default name built from theme info; the ignore rules are loaded
  // on each call, so a .quorvaignore written earlier in the test takes effect.
  Result<PackageResult> package(const std::string& output = "") {
    return Package(theme(), output, ignore::Load(theme()), work());
  }

  ScratchDir dir_;
};

TEST_F(PackageTest, NamesTheArchiveAfterThemeJSONInTheWorkingDirectory) {
  file("theme.json", R"({"name": "My Theme", "version": "1.2.0"})");
  auto r = package();
  ASSERT_TRUE(r) << r.error().message;
  // "My Theme" sanitizes to "my-theme", which is joined to the version with a hyphen and given
  // ".zip": "my-theme-1.2.0.zip".
  EXPECT_EQ(r->archivePath, "my-theme-1.2.0.zip");
  EXPECT_TRUE(fs::is_regular_file(work() / "my-theme-1.2.0.zip"));
  // The archive goes to the working directory, never into the theme it packs.
  EXPECT_FALSE(fs::exists(theme() / "my-theme-1.2.0.zip"));
  EXPECT_THAT(entryNames(work() / r->archivePath), ElementsAre("theme.json"));
}

TEST_F(PackageTest, DefaultNameWithoutThemeJSONIsTheDirectoryName) {
  fs::path shop = dir_ / "My Shop";
  writeFile(shop / "layout/theme.liquid", "x");
  auto r = Package(shop, "", ignore::Load(shop), work());
  ASSERT_TRUE(r) << r.error().message;
  // The fallback name is not sanitized, so the space survives: "My Shop" + "-" + "0.0.0" + ".zip".
  EXPECT_EQ(r->archivePath, "My Shop-0.0.0.zip");
  EXPECT_TRUE(fs::exists(work() / "My Shop-0.0.0.zip"));
}

TEST_F(PackageTest, ASlashInTheVersionCannotSendTheArchiveElsewhere) {
  // With "t-" present, a kept slash would make "t-/../../escaped.zip" a real path that resolves to
  // dir_/escaped.zip, outside work().
  fs::create_directories(work() / "t-");
  file("theme.json", R"({"name": "t", "version": "/../../escaped"})");
  auto r = package();
  ASSERT_TRUE(r) << r.error().message;
  // Each '/' of the version becomes '-' while the dots stay: "t" + "-" + "/../../escaped" gives
  // "t--..-..-escaped.zip".
  EXPECT_EQ(r->archivePath, "t--..-..-escaped.zip");
  EXPECT_TRUE(fs::exists(work() / r->archivePath));
  EXPECT_FALSE(fs::exists(dir_ / "escaped.zip"));
}

TEST_F(PackageTest, PacksThemeFilesInWalkOrderAndLeavesOutTheRest) {
  // The ignore file mixes a comment line, a CRLF ending, a directory pattern and a one-character
  // wildcard; the expected list below drops assets/app.min.js, everything under
  // templates/customers and sections/draft1.liquid.
  file(".quorvaignore", "# drafts stay home\n*.min.js\r\ntemplates/customers\ndraft?.liquid\n");
  file("README.md");
  file("LICENSE");
  file("notes.txt");
  file("old.zip");
  file("script.sh");
  file("image.bmp");
  file("Logo.PNG");
  file("assets/app.js");
  file("assets/app.min.js");
  file("assets/Main.Liquid");
  file("assets/.DS_Store");
  file("assets/fonts/a.woff2");
  file("assets/docs.json.md");
  file(".git/config.json");
  file("node_modules/pkg/index.js");
  file("sections/node_modules.js");
  file("sections/draft1.liquid");
  file("sections/header.liquid");
  file("templates/customers/account.liquid");
  file("templates/index.liquid");
  file("Thumbs.db");
  file("theme.json", "{}");
  // Names that interleave a directory with files: "a" < "a-b.liquid" < "a.liquid".
  file("a/b.liquid");
  file("a-b.liquid");
  file("a.liquid");
  file("B.css");

  auto r = package("out.zip");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->archivePath, "out.zip");
  auto names = entryNames(work() / "out.zip");
  // Walk order is depth first with each directory's entries sorted by byte value, so capitals come
  // first and a/b.liquid precedes a-b.liquid. Besides the ignore rules, files such as README.md,
  // LICENSE, .txt, .zip, .sh and .bmp files, dot-files, .git and node_modules directories and
  // Thumbs.db are left out, while extensions match case-insensitively and a file merely named
  // node_modules.js is kept.
  EXPECT_THAT(names, ElementsAre("B.css", "Logo.PNG", "a/b.liquid", "a-b.liquid", "a.liquid", "assets/Main.Liquid",
                                 "assets/app.js", "assets/fonts/a.woff2", "sections/header.liquid",
                                 "sections/node_modules.js", "templates/index.liquid", "theme.json"));
  // fileCount counts only the entries written, so it equals the number of entries in the archive.
  EXPECT_EQ(r->fileCount, static_cast<int>(names.size()));
  expectBareEntries(work() / "out.zip", names.size());
}

TEST_F(PackageTest, ContentsRoundTripThroughAnotherReader) {
  std::string big = randomBytes(3 << 20, 1);  // several output buffers: its header is patched on disk
  std::string text;
  while (text.size() < (2 << 20)) text += "{% for product in collection.products %}{{ product.title }}{% endfor %}\n";
  file("assets/big.png", big);
  file("assets/empty.css", "");
  file("sections/café.liquid", "accented name");
  file("templates/long.liquid", text);

  auto r = package("out.zip");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->fileCount, 4);
  auto entries = readArchive(work() / "out.zip");
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].name, "assets/big.png");
  // EXPECT_TRUE on == keeps a mismatch from printing megabytes of content, as EXPECT_EQ would.
  EXPECT_TRUE(entries[0].content == big);
  EXPECT_EQ(entries[1].name, "assets/empty.css");
  EXPECT_EQ(entries[1].content, "");
  EXPECT_EQ(entries[2].name, "sections/café.liquid");
  EXPECT_EQ(entries[2].content, "accented name");
  EXPECT_EQ(entries[3].name, "templates/long.liquid");
  EXPECT_TRUE(entries[3].content == text);
  // Every entry is Deflate, even the empty file and the random bytes that do not shrink.
  for (const auto& e : entries) EXPECT_EQ(e.method, ZIP_CM_DEFLATE) << e.name;
  // Random bytes do not compress, so the archive stays under this bound only if the 2 MiB of text
  // compressed to well under a tenth of its size.
  EXPECT_LT(fs::file_size(work() / "out.zip"), big.size() + text.size() / 10) << "text was not compressed";
  expectBareEntries(work() / "out.zip", 4);

  // unzip extracts the same bytes. (It reads names of entries made on
  // MS-DOS as code page 437 whatever their UTF-8 flag, so the accented name
  // is checked through libzip above only.)
  ToolRun x = runTool("unzip -q " + shellQuote((work() / "out.zip").string()) + " -d " +
                      shellQuote((dir_ / "x").string()));
  ASSERT_EQ(x.status, 0) << x.output;
  EXPECT_TRUE(readFile(dir_ / "x/assets/big.png") == big);
  EXPECT_TRUE(readFile(dir_ / "x/templates/long.liquid") == text);
  // No mode bits recorded: files come out with the usual permissions, not 0000.
  EXPECT_NE(fs::status(dir_ / "x/assets/empty.css").permissions() & fs::perms::owner_read, fs::perms::none);
}

TEST_F(PackageTest, EmptyThemeGivesAValidEmptyArchive) {
  auto r = package("empty.zip");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->fileCount, 0);
  EXPECT_THAT(entryNames(work() / "empty.zip"), IsEmpty());
  EXPECT_EQ(fs::file_size(work() / "empty.zip"), 22u);  // the end record alone
}

// Ignoring "*" still succeeds, with an empty archive rather than an error.
TEST_F(PackageTest, AnIgnorePatternMatchingTheRootPacksNothing) {
  file(".quorvaignore", "*\n");
  file("layout/theme.liquid");
  auto r = package("out.zip");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->fileCount, 0);
}

TEST_F(PackageTest, AnArchiveInsideTheThemeNeverContainsItself) {
  file("layout/theme.liquid");
  // dist/old.zip is left out by its .zip name in both runs.
  file("dist/old.zip", "an earlier archive");
  // A .zip name is excluded by name; one with a theme extension only by being the output.
  for (std::string out : {"dist/new.zip", "dist/new.css"}) {
    SCOPED_TRACE(out);
    // An absolute output inside the theme exists while the walk runs; a fileCount of 1 shows that
    // neither it nor old.zip was packed, and in the second run the dist/new.zip from the first run
    // is dropped by its name as well.
    auto r = Package(theme(), (theme() / out).string(), ignore::Load(theme()), work());
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->fileCount, 1);
    EXPECT_THAT(entryNames(theme() / out), ElementsAre("layout/theme.liquid"));
  }
}

TEST_F(PackageTest, ReplacesAnExistingArchive) {
  file("layout/theme.liquid");
  // 100000 bytes of junk: an archive under 1000 bytes afterwards shows that nothing of the old
  // file's length survives.
  writeFile(work() / "out.zip", std::string(100000, 'z'));
  auto r = package("out.zip");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_THAT(entryNames(work() / "out.zip"), ElementsAre("layout/theme.liquid"));
  EXPECT_LT(fs::file_size(work() / "out.zip"), 1000u);
}

// A theme from elsewhere chose the default name, so a link of that name
// must not turn the archive loose on any file the user can write.
TEST_F(PackageTest, ALinkAtTheOutputPathIsReplacedNotWrittenThrough) {
  file("theme.json", R"({"name": "pk1", "version": "1.0.0"})");
  writeFile(dir_ / "outside/bashrc", "export PATH\n");
  // The default output name pk1-1.0.0.zip is a link to a file outside work().
  fs::create_symlink(dir_ / "outside/bashrc", work() / "pk1-1.0.0.zip");
  fs::create_symlink(dir_ / "outside/missing", work() / "dangling.zip");

  auto r = package();
  ASSERT_TRUE(r) << r.error().message;
  // The link's target keeps its contents, and the link itself gives way to a regular archive.
  EXPECT_EQ(readFile(dir_ / "outside/bashrc"), "export PATH\n");
  EXPECT_FALSE(fs::is_symlink(work() / "pk1-1.0.0.zip"));
  EXPECT_THAT(entryNames(work() / "pk1-1.0.0.zip"), ElementsAre("theme.json"));

  // A dangling link must not lead Package to create its target either.
  auto dangling = package("dangling.zip");
  ASSERT_TRUE(dangling) << dangling.error().message;
  EXPECT_FALSE(fs::exists(dir_ / "outside/missing"));
  EXPECT_FALSE(fs::is_symlink(work() / "dangling.zip"));
}

TEST_F(PackageTest, LinksAreFollowedToFilesButNotIntoDirectories) {
  file("assets/real.css", "body{}");
  file("elsewhere/inner.css", "inner");
  // alias.css links to a file inside the theme and is packed with its target's contents; linked
  // and linked.css are directory links leading outside and pipe.css is a FIFO, and none of them
  // reach the archive.
  fs::create_symlink(theme() / "assets/real.css", theme() / "assets/alias.css");
  fs::create_directories(dir_ / "outside");
  writeFile(dir_ / "outside/hidden.css", "x");
  fs::create_directory_symlink(dir_ / "outside", theme() / "linked");
  fs::create_directory_symlink(dir_ / "outside", theme() / "linked.css");
  ASSERT_EQ(::mkfifo((theme() / "pipe.css").c_str(), 0644), 0);

  auto r = package("out.zip");
  ASSERT_TRUE(r) << r.error().message;
  auto entries = readArchive(work() / "out.zip");
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, "assets/alias.css");
  EXPECT_EQ(entries[0].content, "body{}");
  EXPECT_EQ(entries[1].name, "assets/real.css");
  // elsewhere/inner.css is packed because elsewhere is a real directory; only linked directories
  // are not descended.
  EXPECT_EQ(entries[2].name, "elsewhere/inner.css");
}

TEST_F(PackageTest, FailureDeletesThePartialArchiveAndKeepsTheOlderOne) {
  file("assets/a.css", randomBytes(2 << 20, 2));  // enough that bytes reach the disk first
  // 0x100000000 bytes is exactly 4 GiB; b.css walks after a.css, so the run fails once a.css has
  // already been written.
  sparseFile(theme() / "assets/b.css", 0x100000000ull);
  writeFile(work() / "out.zip", "an older archive");

  auto r = package("out.zip");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "zip: assets/b.css: files of 4 GiB and more are not supported");
  // The older out.zip is intact and the loop below finds nothing else in work(), so a failure
  // leaves neither a half-written out.zip nor a leftover file.
  EXPECT_EQ(readFile(work() / "out.zip"), "an older archive");
  // Nothing of the partial archive is left beside it.
  for (const auto& entry : fs::directory_iterator(work())) EXPECT_EQ(entry.path().filename(), "out.zip");
}

TEST_F(PackageTest, UnreadableDirectoryFailsTheWalk) {
  file("layout/theme.liquid");
  file("secret/a.css");
  // Only secret is closed off: permissions are opened on the path down to the theme and on work()
  // so the unprivileged run reaches everything else.
  fs::permissions(theme() / "secret", fs::perms::none);
  // The unprivileged step walks the theme and writes its archive in work().
  fs::permissions(dir_.path(), fs::perms(0755));
  fs::permissions(theme(), fs::perms(0755));
  fs::permissions(work(), fs::perms::all);
  const std::string outcome = quorva::test::runUnprivileged([&] {
    auto r = package("out.zip");
    return r ? std::string("packed") : r.error().message;
  });
  // Permissions are restored before the assertions so the scratch directory can still be removed
  // if one of them fails.
  fs::permissions(theme() / "secret", fs::perms::owner_all);
  EXPECT_THAT(outcome, HasSubstr("permission denied"));
  // A failed walk leaves no archive.
  EXPECT_FALSE(fs::exists(work() / "out.zip"));
}

// A link may not carry a file out of the theme: /proc/self/mem (whose read
// fails) is left out and named, never read.
TEST_F(PackageTest, LinksLeadingOutsideAreLeftOutAndNamed) {
  file("layout/theme.liquid");
  fs::create_symlink("/proc/self/mem", theme() / "mem.js");
  writeFile(dir_ / "outside/config.json", R"({"token":"secret"})");
  fs::create_directories(theme() / "locales");
  fs::create_symlink(dir_ / "outside/config.json", theme() / "locales/x.json");
  fs::create_symlink(theme() / "layout/theme.liquid", theme() / "layout/alias.liquid");
  std::vector<std::string> named;
  // An empty ignore::Matcher leaves the decision to the link rules alone; the callback collects
  // the relative path of each link Package leaves out.
  auto r = Package(theme(), "out.zip", ignore::Matcher(), work(), [&](const std::string& rel) { named.push_back(rel); });
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_THAT(entryNames(work() / "out.zip"), ElementsAre("layout/alias.liquid", "layout/theme.liquid"));
  // alias.liquid points inside the theme and is packed; both outside links are named in walk
  // order.
  EXPECT_THAT(named, ElementsAre("locales/x.json", "mem.js"));
}

// One dangling link with a theme extension failed the whole package.
TEST_F(PackageTest, DanglingLinksAreLeftOutAndNamedLikeOutsideLinks) {
  file("layout/theme.liquid");
  fs::create_directories(theme() / "snippets");
  // dangling.liquid points at a missing file and loop.css at itself, so neither resolves; both are
  // named and left out instead of failing the run.
  fs::create_symlink("missing.liquid", theme() / "snippets/dangling.liquid");
  fs::create_symlink("loop.css", theme() / "loop.css");
  std::vector<std::string> named;
  auto r = Package(theme(), "out.zip", ignore::Matcher(), work(), [&](const std::string& rel) { named.push_back(rel); });
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->fileCount, 1);
  EXPECT_THAT(entryNames(work() / "out.zip"), ElementsAre("layout/theme.liquid"));
  EXPECT_THAT(named, ElementsAre("loop.css", "snippets/dangling.liquid"));
}

TEST_F(PackageTest, ArchiveThatCannotBeCreated) {
  file("layout/theme.liquid");
  // A directory named adir.zip makes that output path impossible to open as a file.
  fs::create_directories(work() / "adir.zip");
  struct Case {
    std::string output, want;
  } cases[] = {
      {"nodir/out.zip", "create zip: open nodir/out.zip: no such file or directory"},
      {"adir.zip", "create zip: open adir.zip: is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    auto r = package(c.output);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, c.want);
  }
  // The failed run must not remove the directory it could not write to.
  EXPECT_TRUE(fs::is_directory(work() / "adir.zip"));
}

TEST_F(PackageTest, MissingOrFileThemeDirectoryFails) {
  // A missing theme and a theme path that is a regular file both fail before any archive is
  // created.
  auto missing = Package(dir_ / "nope", "out.zip", ignore::Matcher(), work());
  ASSERT_FALSE(missing);
  EXPECT_THAT(missing.error().message, HasSubstr("no such file or directory"));
  EXPECT_FALSE(fs::exists(work() / "out.zip"));

  file("x.css");
  auto notDir = Package(theme() / "x.css", "out.zip", ignore::Matcher(), work());
  ASSERT_FALSE(notDir);
  EXPECT_THAT(notDir.error().message, HasSubstr("not a directory"));
  EXPECT_FALSE(fs::exists(work() / "out.zip"));
}

TEST_F(PackageTest, FileOfFourGiBFailsAtOnce) {
  // Sparse: no disk space, and the size is refused before any byte is read.
  {
    // The braces close the ofstream before resize_file grows the file to 4 GiB.
    std::ofstream(theme() / "huge.png");
  }
  fs::resize_file(theme() / "huge.png", 0x100000000ull);
  auto r = package("out.zip");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "zip: huge.png: files of 4 GiB and more are not supported");
  // The size check fails the run, so nothing is left in work().
  EXPECT_FALSE(fs::exists(work() / "out.zip"));
}

TEST_F(PackageTest, FailureNeverDeletesAnOutputThatIsNotARegularFile) {
  // Stands in for a device such as /dev/null: a FIFO with a reader accepts the archive.
  ASSERT_EQ(::mkfifo((work() / "fifo.zip").c_str(), 0644), 0);
  // With a reader already on the FIFO's read end, Package's open for writing succeeds instead of
  // blocking or failing.
  int reader = ::open((work() / "fifo.zip").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  sparseFile(theme() / "b.css", 0x100000000ull);
  // The 4 GiB b.css fails the run after the output is open; the FIFO must still be a FIFO, not
  // deleted as a partial archive.
  auto r = package("fifo.zip");
  ::close(reader);
  ASSERT_FALSE(r);
  EXPECT_EQ(fs::status(work() / "fifo.zip").type(), fs::file_type::fifo);
}

TEST(DeleteArchive, RemovesTheFileALinkNamesAndNothingButRegularFiles) {
  ScratchDir dir;
  writeFile(dir / "real.zip", "x");
  fs::create_symlink(dir / "real.zip", dir / "link.zip");
  // Deleting through a link removes the file the link names.
  deleteArchive(dir / "link.zip");
  EXPECT_FALSE(fs::exists(dir / "real.zip"));

  ASSERT_EQ(::mkfifo((dir / "fifo.zip").c_str(), 0644), 0);
  // A FIFO is not a regular file, so deleteArchive leaves it in place.
  deleteArchive(dir / "fifo.zip");
  EXPECT_TRUE(fs::exists(dir / "fifo.zip"));
}

}  // namespace
}  // namespace quorva::packager
