/*
 * Runs theme check through the test environment against themes written to disk, and compares its
 * exact text and JSON reports and its exit status. writeCleanTheme writes a theme that passes,
 * leaving out any files named, and returns its size in bytes; sparseFile adds large files without
 * writing data. In the expected reports, errors give status 1 and warnings give it only with
 * --fail-on-warning, with standard error left empty either way.
 */
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <cstdint>

#include "testkit/testkit.h"

namespace quorva::cmd {
namespace {

using ::testing::HasSubstr;
using namespace quorva::testkit;

// ftruncate sets the length without writing, so a file of megabytes costs almost nothing. An
// ASSERT here returns only from this helper, not from the calling test.
void sparseFile(const fs::path& path, std::uint64_t size) {
  fs::create_directories(path.parent_path());
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
  ::close(fd);
}

TEST(ThemeCheck, CleanThemePassesInTheWorkingDirectory) {
  TestEnv env;
  // Under 1024 bytes the size is shown in plain bytes, and the heading names the last component of
  // the working directory.
  const std::uint64_t total = writeCleanTheme(env.cwd);
  ASSERT_LT(total, 1024u);
  RunResult r = env.run({"theme", "check"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "\n"
            "  Checking work...\n"
            "\n"
            "  ✓ All checks passed!\n"
            "\n"
            "  Total size: " + std::to_string(total) + " B\n"
            "  Result: 0 errors, 0 warnings — ready to submit ✓\n"
            "\n");
}

TEST(ThemeCheck, WarningsPassUnlessFailOnWarning) {
  TestEnv env;
  const std::uint64_t written = writeCleanTheme(env.cwd / "themes/my-theme", {"locales/en.json"});
  // 39117 is 38.2 × 1024 rounded, so the report shows 38.2 KB: sizes are divided by 1024 and shown
  // with one decimal.
  sparseFile(env.cwd / "themes/my-theme/assets/font.woff2", 39117 - written);  // 38.2 KB in all
  const std::string want =
      "\n"
      "  Checking my-theme...\n"
      "\n"
      "  ⚠ Recommended file missing: locales/en.json (locales/en.json)\n"
      "\n"
      "  Total size: 38.2 KB\n"
      "  Result: 0 errors, 1 warnings — ready to submit ✓\n"
      "\n";

  // A trailing slash on the path does not change the name in the heading.
  RunResult r = env.run({"theme", "check", "--path", "themes/my-theme/"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, want);

  r = env.run({"theme", "check", "--path", "themes/my-theme", "--fail-on-warning"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, want);
  EXPECT_EQ(r.err, "");  // the report is the only explanation

  // An absolute path with . and .. parts reaches the same theme, and the JSON lists the one
  // warning under results.
  r = env.run({"theme", "check", "--path", (env.cwd / "themes/./x/../my-theme").string(), "--json", "--fail-on-warning"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "");
  const auto doc = nlohmann::json::parse(r.out);
  EXPECT_EQ(doc["warnings"], 1);
  EXPECT_EQ(doc["results"][0]["file"], "locales/en.json");
}

TEST(ThemeCheck, ErrorsEndWithStatusOneAfterTheReport) {
  TestEnv env;
  writeCleanTheme(env.cwd / "shop", {"layout/theme.liquid", "templates/cart.liquid"});
  writeFile(env.cwd / "shop/assets/app.js", "const api_key = 'abcdefghijklmnopqrstuvwxyz';\n");
  // 11010048 is 10.5 × 1024 × 1024, above the 10MB limit, so it adds an error on top of the
  // missing file and the key.
  sparseFile(env.cwd / "shop/assets/hero.woff", 11010048);

  RunResult r = env.run({"theme", "check", "--path", "shop"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "\n"
            "  Checking shop...\n"
            "\n"
            "  ✗ Required file missing: layout/theme.liquid (layout/theme.liquid)\n"
            "  ⚠ Recommended file missing: templates/cart.liquid (templates/cart.liquid)\n"
            "  ✗ Possible hardcoded API key or secret detected (assets/app.js)\n"
            "  ✗ Theme total size 10.5 MB exceeds 10MB limit\n"
            "\n"
            "  Total size: 10.5 MB\n"
            "  Result: 3 errors, 1 warnings\n"
            "\n");
}

TEST(ThemeCheck, JSONReportIsTheWholeOutput) {
  TestEnv env;
  const std::uint64_t total = writeCleanTheme(env.cwd / "t");
  RunResult r = env.run({"theme", "check", "--path", "t", "--json"});
  EXPECT_EQ(r.status, 0) << r.err;
  // With no findings, results is null rather than an empty array.
  EXPECT_EQ(r.out,
            "{\n"
            "  \"results\": null,\n"
            "  \"errors\": 0,\n"
            "  \"warnings\": 0,\n"
            "  \"info\": 0,\n"
            "  \"total_size_bytes\": " + std::to_string(total) + "\n"
            "}\n");

  // A two-byte JSON array replaces the manifest and is reported as not valid JSON. The total
  // shrinks by the old manifest size less two.
  const auto manifestSize = fs::file_size(env.cwd / "t/theme.json");
  writeFile(env.cwd / "t/theme.json", "[]");
  r = env.run({"theme", "check", "--path", "t", "--json"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "{\n"
            "  \"results\": [\n"
            "    {\n"
            "      \"severity\": \"error\",\n"
            "      \"message\": \"theme.json is not valid JSON\",\n"
            "      \"file\": \"theme.json\"\n"
            "    }\n"
            "  ],\n"
            "  \"errors\": 1,\n"
            "  \"warnings\": 0,\n"
            "  \"info\": 0,\n"
            "  \"total_size_bytes\": " + std::to_string(total - manifestSize + 2) + "\n"
            "}\n");
}

TEST(ThemeCheck, MissingDirectoryIsCheckedAsEmpty) {
  TestEnv env;
  // A missing directory is checked as an empty theme, giving 3 errors, 9 warnings and 0 B rather
  // than a separate error.
  RunResult r = env.run({"theme", "check", "--path", "nowhere"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "");
  EXPECT_THAT(r.out, HasSubstr("\n  Checking nowhere...\n\n  ✗ Required file missing: layout/theme.liquid"));
  EXPECT_THAT(r.out, HasSubstr("  ⚠ theme.json manifest missing — recommended for marketplace submission (theme.json)\n"
                               "\n  Total size: 0 B\n  Result: 3 errors, 9 warnings\n\n"));
}

TEST(ThemeCheck, EmptyPathMeansTheWorkingDirectory) {
  TestEnv env;
  writeCleanTheme(env.cwd);
  // An empty --path counts as the working directory.
  RunResult r = env.run({"theme", "check", "--path", ""});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("  Checking work...\n"));
}

}  // namespace
}  // namespace quorva::cmd
