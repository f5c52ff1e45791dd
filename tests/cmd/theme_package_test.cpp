/*
 * Runs theme package in-process and checks its stdout, stderr and the archive it writes or leaves
 * out: the theme-check gate, the path and output forms, skipped links, walk failures and the
 * archive size limit. zipNames reads an archive's entry names with the external unzip tool, and
 * closingLines builds the success summary from the archive's real size. Every test uses its own
 * TestEnv, which is why archives from one test never reach another. The size test calls
 * packager::Package directly to calibrate a file size before running the command.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>

#include "ignore/ignore.h"
#include "packager/packager.h"
#include "support/bytes.h"
#include "testkit/testkit.h"

namespace quorva::cmd {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using namespace quorva::testkit;

// 10 MiB, 10,485,760 bytes, which the output shows as "10.0 MB".
constexpr std::uint64_t kLimit = 10 * 1024 * 1024;

std::vector<std::string> zipNames(const fs::path& archive) {
  std::vector<std::string> names;
  // unzip -Z1 prints one entry name per line. Its stderr is merged in, so a bad or missing archive
  // gives error lines rather than an empty list.
  FILE* p = ::popen(("unzip -Z1 '" + archive.string() + "' 2>&1").c_str(), "r");
  char line[4096];
  while (p != nullptr && std::fgets(line, sizeof line, p) != nullptr) {
    std::string s(line);
    // fgets keeps the newline, which would otherwise end up in every name.
    if (!s.empty() && s.back() == '\n') s.pop_back();
    names.push_back(s);
  }
  // If popen fails, the list is simply empty.
  if (p != nullptr) ::pclose(p);
  return names;
}

std::string closingLines(int files, const fs::path& archive, const std::string& shown) {
  // The size is read from the archive on disk, so the expected text matches whatever
  // formatByteSize prints for it. {id} is literal text in the output.
  return "  ✓ " + std::to_string(files) + " files, " + support::formatByteSize(fs::file_size(archive)) +
         " compressed\n" + "  ✓ Created: " + shown + "\n\n" +
         "  Next: Upload this ZIP in your Developer Portal at\n" + "        " + QUORVA_PORTAL_URL +
         "/dashboard/themes/{id}\n\n";
}

TEST(ThemePackage, WarningsPassTheGateAndTheArchiveLandsInTheWorkingDirectory) {
  TestEnv env;
  // The second argument names files the clean theme leaves out. A full clean theme has 12 files,
  // so this one has 10.
  writeCleanTheme(env.cwd / "shop", {"templates/404.liquid", "templates/search.liquid"});
  // README.md is not packed: the archive has 10 entries, not 11.
  writeFile(env.cwd / "shop/README.md", "not packed");

  RunResult r = env.run({"theme", "package", "--path", "shop"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const fs::path archive = env.cwd / "my-theme-1.0.0.zip";
  ASSERT_TRUE(fs::exists(archive)) << r.out;
  EXPECT_EQ(r.out,
            "  Running theme check...\n"
            "  ⚠ Recommended file missing: templates/404.liquid (templates/404.liquid)\n"
            "  ⚠ Recommended file missing: templates/search.liquid (templates/search.liquid)\n"
            "  ✓ 0 errors, 2 warnings\n"
            "\n"
            "  Packaging shop...\n" +
                closingLines(10, archive, "my-theme-1.0.0.zip"));
  EXPECT_EQ(zipNames(archive).size(), 10u);
  // The archive lands in the working directory, not in the theme directory.
  EXPECT_FALSE(fs::exists(env.cwd / "shop/my-theme-1.0.0.zip"));
}

TEST(ThemePackage, ErrorsStopThePackagingBeforeAnyArchiveExists) {
  TestEnv env;
  writeCleanTheme(env.cwd, {"layout/theme.liquid"});
  RunResult r = env.run({"theme", "package"});
  // Errors go to stdout like the rest of the report, and stderr stays empty.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "  Running theme check...\n"
            "  ✗ Required file missing: layout/theme.liquid (layout/theme.liquid)\n"
            "\n"
            "  ✗ 1 errors found. Fix them before packaging.\n\n");
  // No .zip file anywhere under the test's temporary root.
  for (const auto& e : fs::recursive_directory_iterator(env.dir.path())) {
    EXPECT_NE(e.path().extension(), ".zip") << e.path();
  }
}

TEST(ThemePackage, NoCheckSkipsTheGateEntirely) {
  TestEnv env;
  writeCleanTheme(env.cwd / "shop", {"layout/theme.liquid"});
  writeFile(env.cwd / "shop/assets/bad.json", "{ not json");
  RunResult r = env.run({"theme", "package", "--path", "shop", "--no-check"});
  EXPECT_EQ(r.status, 0) << r.err;
  // No check report at all. 12 files are the 11 left by the omission plus bad.json.
  EXPECT_THAT(r.out, StartsWith("  Packaging shop...\n  ✓ 12 files, "));
  EXPECT_TRUE(fs::exists(env.cwd / "my-theme-1.0.0.zip"));
}

TEST(ThemePackage, PathAndOutputForms) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string wantDirName;  // in the "Packaging" line
    std::string wantShown;    // in the "Created" line
    std::string wantFile;     // relative to the working directory
    std::size_t wantEntries;  // 12 a theme, 24 with the second one below it
  } cases[] = {
      {"default: the theme is the working directory", {}, "work", "my-theme-1.0.0.zip", "my-theme-1.0.0.zip", 24},
      {"empty --path means the working directory", {"--path", ""}, "work", "my-theme-1.0.0.zip",
       "my-theme-1.0.0.zip", 24},
      {"--path with a trailing slash", {"--path", "sub/shop/"}, "shop", "my-theme-1.0.0.zip",
       "my-theme-1.0.0.zip", 12},
      {"--path through ..", {"--path", "sub/../sub/shop"}, "shop", "my-theme-1.0.0.zip", "my-theme-1.0.0.zip",
       12},
      {"relative --output", {"--path", "sub/shop", "--output", "dist/theme.zip"}, "shop", "dist/theme.zip",
       "dist/theme.zip", 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestEnv env;
    // One theme in the working directory and a second one below it, so packing the working
    // directory gives 24 entries.
    writeCleanTheme(env.cwd);
    writeCleanTheme(env.cwd / "sub/shop");
    // The output directory is created first; a missing one fails, as the next test but one shows.
    fs::create_directories(env.cwd / "dist");
    std::vector<std::string> args = {"theme", "package", "--no-check"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = env.run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    // The Packaging line shows only the last directory name, even with a trailing slash or a .. in
    // the path.
    EXPECT_THAT(r.out, StartsWith("  Packaging " + c.wantDirName + "...\n"));
    EXPECT_THAT(r.out, HasSubstr("  ✓ Created: " + c.wantShown + "\n"));
    EXPECT_TRUE(fs::is_regular_file(env.cwd / c.wantFile));
    EXPECT_EQ(zipNames(env.cwd / c.wantFile).size(), c.wantEntries);
  }
}

TEST(ThemePackage, AbsoluteOutputIsShownAsGiven) {
  TestEnv env;
  writeCleanTheme(env.cwd);
  const std::string out = (env.dir.path() / "elsewhere.zip").string();
  RunResult r = env.run({"theme", "package", "--no-check", "--output", out});
  EXPECT_EQ(r.status, 0) << r.err;
  // An absolute output path is printed exactly as given.
  EXPECT_THAT(r.out, HasSubstr("  ✓ Created: " + out + "\n"));
  EXPECT_EQ(zipNames(out).size(), 12u);
}

TEST(ThemePackage, PackagingFailureCarriesBothPrefixes) {
  TestEnv env;
  writeCleanTheme(env.cwd);
  RunResult r = env.run({"theme", "package", "--no-check", "--output", "missing/x.zip"});
  EXPECT_EQ(r.status, 1);
  // The packager's error sits under both "package failed:" and "create zip:".
  EXPECT_THAT(r.err, EndsWith("package failed: create zip: open missing/x.zip: no such file or directory\n"));
}

// A cloned theme linking to the credentials file must not ship the token;
// the check and the packager both meet the link, the user hears of it once.
TEST(ThemePackage, LinkOutsideTheThemeIsLeftOutWithOneWarning) {
  TestEnv env;
  writeCleanTheme(env.cwd / "shop");
  // A token that must not end up in the archive.
  writeFile(env.home / ".quorva/config.json", R"({"token": "secret"})");
  fs::create_symlink(env.home / ".quorva/config.json", env.cwd / "shop/locales/x.json");
  RunResult r = env.run({"theme", "package", "--path", "shop"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Check and packager both meet the link, but stderr has the warning once.
  EXPECT_EQ(r.err, "⚠ Skipping locales/x.json: it links outside the theme directory\n");
  auto names = zipNames(env.cwd / "my-theme-1.0.0.zip");
  EXPECT_EQ(std::count(names.begin(), names.end(), "locales/x.json"), 0);
  EXPECT_EQ(std::count(names.begin(), names.end(), "locales/en.json"), 1);

  // Check alone prints the same single warning.
  r = env.run({"theme", "check", "--path", "shop", "--json"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "⚠ Skipping locales/x.json: it links outside the theme directory\n");
}

TEST(ThemePackage, FailureDuringTheWalkLeavesNoArchive) {
  TestEnv env;
  writeCleanTheme(env.cwd);
  std::ofstream{env.cwd / "huge.png"};
  // 0x100000000 is exactly 4 GiB and is refused, since the limit covers 4 GiB and more.
  // resize_file extends the file without writing data.
  fs::resize_file(env.cwd / "huge.png", 0x100000000ull);  // sparse
  RunResult r = env.run({"theme", "package", "--no-check"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, EndsWith("package failed: zip: huge.png: files of 4 GiB and more are not supported\n"));
  EXPECT_FALSE(fs::exists(env.cwd / "my-theme-1.0.0.zip"));
}

// One dangling link with a theme extension failed the whole package, where
// push fails only that file.
TEST(ThemePackage, DanglingLinkIsLeftOutWithTheOutsideLinkWarning) {
  TestEnv env;
  writeCleanTheme(env.cwd);
  // A dangling link whose name has a theme extension is skipped with the same outside-link
  // warning.
  fs::create_symlink(env.cwd / "gone.css", env.cwd / "assets.css");
  RunResult r = env.run({"theme", "package", "--no-check"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "⚠ Skipping assets.css: it links outside the theme directory\n");
  auto names = zipNames(env.cwd / "my-theme-1.0.0.zip");
  EXPECT_EQ(std::count(names.begin(), names.end(), "assets.css"), 0);
  EXPECT_EQ(std::count(names.begin(), names.end(), "layout/theme.liquid"), 1);
}

TEST(ThemePackage, ArchiveOfExactlyTenMiBIsAcceptedAndOneByteMoreIsDeleted) {
  TestEnv env;
  const fs::path theme = env.dir.path() / "big";
  // A fixed seed gives the same noise on every run, so the calibration below is repeatable.
  std::mt19937 gen(42);
  std::string noise(kLimit, '\0');
  for (auto& ch : noise) ch = static_cast<char>(gen() & 0xFF);

  // Random bytes do not compress, so the archive grows with the file; find
  // the file size that makes the archive exactly as large as the limit.
  std::size_t n = kLimit - 4096;
  // Writes the first size bytes of noise as the only file and returns the size of the archive
  // Package makes from it, with an empty ignore matcher.
  auto archiveSize = [&](std::size_t size) {
    writeFile(theme / "a.woff", std::string_view(noise).substr(0, size));
    auto r = packager::Package(theme, "calibrate.zip", ignore::Matcher(), env.dir.path());
    EXPECT_TRUE(r);
    return fs::file_size(env.dir.path() / "calibrate.zip");
  };
  // Each round shifts n by the gap to the limit, for up to 8 rounds. For example, an archive of
  // 10,485,900 bytes moves n down by 140.
  for (int i = 0; i < 8; ++i) {
    auto size = archiveSize(n);
    if (size == kLimit) break;
    n = n + kLimit - size;
  }
  // Rewrites the file at the final n, so the command below packs that exact size.
  ASSERT_EQ(archiveSize(n), kLimit) << "no file size gives an archive of exactly the limit";

  RunResult ok = env.run({"theme", "package", "--no-check", "--path", theme.string(), "--output", "t.zip"});
  EXPECT_EQ(ok.status, 0) << ok.err;
  EXPECT_THAT(ok.out, HasSubstr("  ✓ 1 files, 10.0 MB compressed\n"));
  EXPECT_EQ(fs::file_size(env.cwd / "t.zip"), kLimit);

  // One byte more; calibrate.zip confirms the archive is now over the limit.
  archiveSize(n + 1);
  ASSERT_GT(fs::file_size(env.dir.path() / "calibrate.zip"), kLimit);
  RunResult over = env.run({"theme", "package", "--no-check", "--path", theme.string(), "--output", "t.zip"});
  EXPECT_EQ(over.status, 1);
  EXPECT_EQ(over.err, "");
  // The size rounds to the same "10.0 MB", and the refusal goes to stdout.
  EXPECT_EQ(over.out, "  Packaging big...\n  ✗ ZIP size 10.0 MB exceeds 10MB limit\n");
  // The oversized archive is deleted.
  EXPECT_FALSE(fs::exists(env.cwd / "t.zip"));
}

}  // namespace
}  // namespace quorva::cmd
