// theme init in-process against the fake platform: the download, the fallback
// to the built-in theme for every way the download can fail, and the target rules.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fake_platform/fake_platform.h"
#include "starter/tree_listing.h"
#include "starter/zip_builder.h"
#include "testkit/testkit.h"

namespace quorva::cmd {
namespace {

using quorva::starter::test_tree::listTree;

namespace fs = std::filesystem;
using quorva::test::buildZip;
using quorva::test::zipDir;
using quorva::test::zipFile;
using quorva::test::ZipItem;
using ::testing::HasSubstr;

// Request path on which the fake platform serves the starter archive; tests count or inspect the
// GETs there to tell whether init downloaded, and how often.
constexpr std::string_view kSkeletonPath = "/api/marketplace/themes/skeleton";

// First line theme init prints, built from the base URL the test passes (platform.url()
// throughout), not from the archive path.
std::string downloading(const std::string& url) { return "Downloading Wren theme from " + url + "...\n"; }

// The two lines that sit between the download line and the summary when the download fails; the
// error is the cause text exactly as the command prints it.
std::string fallingBack(const std::string& error) {
  return "⚠  API download failed: " + error + "\n  Falling back to built-in scaffold...\n";
}

std::string scaffolded(const std::string& name, int count) {
  return "✓ Theme scaffolded: " + name + "/ (" + std::to_string(count) +
         " files)\n\n  Next steps:\n    cd " + name + "\n    quorva auth login\n    quorva theme dev --store=your-store\n";
}

// Counts regular files only, so directories are not counted. recursive_directory_iterator does not
// follow directory symlinks by default, and it throws filesystem_error if root does not exist.
std::size_t countFiles(const fs::path& root) {
  std::size_t n = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root)) n += entry.is_regular_file() ? 1 : 0;
  return n;
}

// Every test gets its own fake platform, and QUORVA_API_URL points at it. Tests that need a fresh
// server for each case build a local TestEnv and FakePlatform instead.
class ThemeInitTest : public ::testing::Test {
 protected:
  // The URL is read only after start(); every test here keeps that order.
  void SetUp() override {
    platform.start();
    env.env["QUORVA_API_URL"] = platform.url();
  }

  testkit::TestEnv env;
  fake::FakePlatform platform;
};

TEST_F(ThemeInitTest, UnpacksTheDownloadedStarterAndNamesIt) {
  // The base URL comes from the credentials file here; its token must not travel.
  env.env.erase("QUORVA_API_URL");
  testkit::writeFile(env.home / ".quorva/config.json",
                     nlohmann::json{{"token", "secret-token"}, {"api_url", platform.url()}}.dump());
  // Five items, of which three are files; the explicit directory entries land as empty
  // directories.
  platform.setSkeleton(buildZip({
      zipDir("layout/"),
      zipFile("layout/theme.liquid", "{{ content_for_layout }}"),
      zipDir("templates/"),
      zipFile("templates/index.liquid", "{% for section in sections %}{% endfor %}"),
      zipFile("theme.json", R"({"version": "3.0.0", "name": "Wren", "author": "Quorva"})"),
  }));

  const auto result = env.run({"theme", "init", "shop-theme"});

  ASSERT_EQ(result.status, 0) << result.err;
  // 3 files from the archive, while 4 land on disk because quorva.toml is generated and not
  // counted.
  EXPECT_EQ(result.out, downloading(platform.url()) + scaffolded("shop-theme", 3));
  EXPECT_EQ(result.err, "");
  const fs::path target = env.cwd / "shop-theme";
  // listTree marks directories with a trailing slash and returns the paths sorted.
  EXPECT_EQ(listTree(target), (std::vector<std::string>{"layout/", "layout/theme.liquid", "quorva.toml", "templates/",
                                                        "templates/index.liquid", "theme.json"}));
  // The name is replaced by the target name, and the manifest is rewritten with sorted keys and a
  // two-space indent: the archive's version, name, author order comes back as author, name,
  // version.
  EXPECT_EQ(testkit::readFile(target / "theme.json"),
            "{\n  \"author\": \"Quorva\",\n  \"name\": \"shop-theme\",\n  \"version\": \"3.0.0\"\n}");
  EXPECT_THAT(testkit::readFile(target / "quorva.toml"), HasSubstr("# [environments.development]\n"));

  const auto requests = platform.requests("GET", kSkeletonPath);
  // Exactly one GET to the starter path; the download is not repeated.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_FALSE(requests[0].hasHeader("Authorization"));
  // No request reached an endpoint the fake does not serve.
  EXPECT_TRUE(platform.unexpectedRequests().empty());
}

// A tiny download whose theme.json nests 100,000 arrays used to end theme init with a stack overflow.
TEST_F(ThemeInitTest, DeeplyNestedThemeJSONIsLeftAsTheArchiveHadIt) {
  // 100,000 '[' followed by 100,000 ']' is still valid JSON. The check below wants the file byte
  // for byte as archived, so here the name is not rewritten to "deep".
  const std::string deep = R"({"name": "Wren", "x": )" + std::string(100'000, '[') + std::string(100'000, ']') + "}";
  platform.setSkeleton(buildZip({zipFile("theme.json", deep)}));

  const auto result = env.run({"theme", "init", "deep"});

  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, downloading(platform.url()) + scaffolded("deep", 1));
  EXPECT_EQ(testkit::readFile(env.cwd / "deep/theme.json"), deep);
}

TEST_F(ThemeInitTest, DefaultNameAndASecondRunRefusesTheExistingDirectory) {
  // One file only, so the summary below says 1.
  platform.setSkeleton(buildZip({zipFile("layout/theme.liquid", "x")}));

  // With no name given, the target is my-theme.
  const auto first = env.run({"theme", "init"});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out, downloading(platform.url()) + scaffolded("my-theme", 1));
  EXPECT_TRUE(fs::is_regular_file(env.cwd / "my-theme/layout/theme.liquid"));

  // The same default name again. The directory from the first run now exists, so the command exits
  // 1 and prints nothing on stdout.
  const auto second = env.run({"theme", "init"});
  EXPECT_EQ(second.status, 1);
  EXPECT_THAT(second.err, HasSubstr("directory \"my-theme\" already exists"));
  EXPECT_EQ(second.out, "");
  EXPECT_EQ(platform.count("GET", kSkeletonPath), 1u);  // refused before any download
}

TEST_F(ThemeInitTest, AnythingAtTheTargetPathIsRefused) {
  // A regular file and a dangling symlink both count as something at the target; neither is a
  // directory, yet both are refused.
  testkit::writeFile(env.cwd / "a-file", "x");
  // create_symlink(target, link): "dangling" points at "nowhere", which is never created.
  fs::create_symlink(env.cwd / "nowhere", env.cwd / "dangling");
  for (const std::string name : {"a-file", "dangling"}) {
    SCOPED_TRACE(name);
    const auto result = env.run({"theme", "init", name});
    EXPECT_EQ(result.status, 1);
    EXPECT_THAT(result.err, HasSubstr("directory \"" + name + "\" already exists"));
  }
  // Init did not write through the dangling link.
  EXPECT_FALSE(fs::exists(env.cwd / "nowhere"));
  // Both refusals happen before any download.
  EXPECT_EQ(platform.count("GET", kSkeletonPath), 0u);
}

TEST_F(ThemeInitTest, RejectsMoreThanOneName) {
  // A second positional name fails the command, and neither directory is created.
  const auto result = env.run({"theme", "init", "a", "b"});
  EXPECT_EQ(result.status, 1);
  EXPECT_FALSE(fs::exists(env.cwd / "a"));
  EXPECT_FALSE(fs::exists(env.cwd / "b"));
}

// However the download fails, the user gets the built-in theme and a line saying why.
TEST_F(ThemeInitTest, FallsBackToTheBuiltInThemeWhenTheDownloadFails) {
  struct Case {
    std::string name;
    std::function<void(fake::FakePlatform&)> arrange;
    // For example, "request failed: *" asks for an error that starts with "request failed: " and
    // has a cause after it.
    std::string wantError;  // exact, or a prefix when it ends in "*"
  };
  const std::vector<Case> cases = {
      {"no starter (404)", [](fake::FakePlatform&) {}, "server returned 404"},
      {"server error",
       [](fake::FakePlatform& p) {
         p.setSkeleton(buildZip({zipFile("a", "b")}));
         // The fault overrides the archive set just above, so the 503 wins over a valid skeleton.
         p.injectFault("GET", std::string(kSkeletonPath), {.status = 503, .body = "down"});
       },
       "server returned 503"},
      {"not a zip", [](fake::FakePlatform& p) { p.setSkeleton("<html>maintenance</html>"); },
       "invalid zip: not a zip archive"},
      {"empty body", [](fake::FakePlatform& p) { p.setSkeleton(""); }, "invalid zip: archive holds no files"},
      {"truncated archive",
       [](fake::FakePlatform& p) {
         const std::string zip = buildZip({zipFile("layout/theme.liquid", std::string(5000, 'x'))});
         // Half the bytes of an archive holding 5000 bytes. The exact cause depends on where the
         // cut falls, so only the prefix is checked.
         p.setSkeleton(zip.substr(0, zip.size() / 2));
       },
       "invalid zip: *"},
      {"hostile entry",
       [](fake::FakePlatform& p) {
         // One escaping name among safe ones is enough to reject the whole archive.
         p.setSkeleton(buildZip({zipFile("layout/theme.liquid", "ok"), zipFile("../../escaped.txt", "pwned")}));
       },
       "invalid zip: unsafe entry name \"../../escaped.txt\": leads outside the target directory"},
      {"absolute entry",
       [](fake::FakePlatform& p) { p.setSkeleton(buildZip({zipFile("/tmp/quorva-init-escaped", "pwned")})); },
       "invalid zip: unsafe entry name \"/tmp/quorva-init-escaped\": absolute path"},
      {"more entries than an unpacking takes",
       [](fake::FakePlatform& p) {
         std::vector<std::pair<std::string, std::string>> entries;
         // i runs from 0 to 10000 inclusive, so 10001 entries, one past the limit named in the
         // message.
         for (int i = 0; i <= 10000; ++i) entries.emplace_back("assets/f" + std::to_string(i), "");
         p.setSkeleton(fake::zipArchive(entries));
       },
       "invalid zip: archive holds more than 10000 entries"},
      {"connection dropped",
       [](fake::FakePlatform& p) {
         // The server closes the connection without answering, so the failure comes from the
         // request itself.
         p.injectFault("GET", std::string(kSkeletonPath), {.dropConnection = true});
       },
       "request failed: *"},
      {"body cut short",
       [](fake::FakePlatform& p) {
         p.setSkeleton(buildZip({zipFile("layout/theme.liquid", std::string(50000, 'x'))}));
         // A 200 response whose 50000-byte body is cut off in transit; the skeleton behind the
         // fault is never served.
         p.injectFault("GET", std::string(kSkeletonPath), {.status = 200, .body = std::string(50000, 'z'),
                                                            .contentType = "application/zip", .truncateBody = true});
       },
       "read response: *"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh environment and server for each case, so no file, fault or log carries over. The
    // arrange step runs before start().
    testkit::TestEnv run;
    fake::FakePlatform p;
    c.arrange(p);
    p.start();
    run.env["QUORVA_API_URL"] = p.url();

    const auto result = run.run({"theme", "init"});

    ASSERT_EQ(result.status, 0) << result.err;
    // Text up to the fixed prefix is checked here; the cause is then cut out as the rest of that
    // line.
    const std::string head = downloading(p.url()) + "⚠  API download failed: ";
    ASSERT_TRUE(result.out.starts_with(head)) << result.out;
    const std::string rest = result.out.substr(head.size());
    const std::string error = rest.substr(0, rest.find('\n'));
    // Prefix case. For "request failed: *" the prefix is 16 characters, so the error must start
    // with it and be longer than 16.
    if (c.wantError.ends_with("*")) {
      EXPECT_TRUE(error.starts_with(c.wantError.substr(0, c.wantError.size() - 1))) << error;
      EXPECT_GT(error.size(), c.wantError.size() - 1) << "the cause is missing";
    } else {
      EXPECT_EQ(error, c.wantError);
    }
    // The whole stdout, built with the cause just extracted, so nothing else may appear.
    EXPECT_EQ(result.out, downloading(p.url()) + fallingBack(error) + scaffolded("my-theme", 40));

    EXPECT_EQ(countFiles(run.cwd / "my-theme"), 40u);
    EXPECT_THAT(testkit::readFile(run.cwd / "my-theme/theme.json"), HasSubstr("\"name\": \"my-theme\""));
    // Nothing lands beside or above the target.
    for (const auto& path : listTree(run.cwd)) EXPECT_TRUE(path.starts_with("my-theme/")) << path;
    // ../../escaped.txt resolved against my-theme would land two levels up; the checks cover the
    // working directory, the test root and two levels above the working directory.
    EXPECT_FALSE(fs::exists(run.cwd / "escaped.txt"));
    EXPECT_FALSE(fs::exists(run.dir / "escaped.txt"));
    EXPECT_FALSE(fs::exists(run.cwd.parent_path().parent_path() / "escaped.txt"));
    // Where the absolute entry would have been written.
    EXPECT_FALSE(fs::exists("/tmp/quorva-init-escaped"));
  }
}

// The starter download waits out rate limits as every API request does:
// one line per wait, at most five retries, and a limit it does not wait out
// falls back as any other failed download.
TEST_F(ThemeInitTest, TheDownloadWaitsOutRateLimits) {
  // Retry-After values of 0 and of a past date both wait 0 seconds. Each wait prints this line on
  // stderr.
  const std::string wait = "  waiting 0s: the platform asked to slow down\n";
  struct Case {
    std::string name;
    fake::Fault fault;
    std::size_t waits;
    // Also the cause expected in the fallback lines.
    std::string failure;  // empty: the download arrives
  };
  // Without times the fault never clears. Case by case: 2 waits for a 429 that clears after two
  // answers; 1 wait for a past date; 5 waits and then fallback when the 429 persists; no wait and
  // immediate fallback for 61 seconds.
  const std::vector<Case> cases = {
      {"429 twice, in seconds", {.status = 429, .body = "slow", .headers = {{"Retry-After", "0"}}, .times = 2}, 2, ""},
      {"503 with a date already past",
       {.status = 503, .body = "busy", .headers = {{"Retry-After", "Sun, 06 Nov 1994 08:49:37 GMT"}}, .times = 1},
       1,
       ""},
      {"five retries exhausted", {.status = 429, .body = "slow", .headers = {{"Retry-After", "0"}}}, 5,
       "server returned 429"},
      {"more than a minute", {.status = 429, .body = "slow", .headers = {{"Retry-After", "61"}}}, 0,
       "server returned 429"},
  };
  platform.setSkeleton(buildZip({zipFile("layout/theme.liquid", "from the platform")}));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The server is shared across cases, so faults and the request log are reset before each one.
    platform.clearFaults();
    platform.clearLog();
    platform.injectFault("GET", std::string(kSkeletonPath), c.fault);
    // The case index gives t0 to t3, a new directory each time, since init refuses an existing
    // one.
    const std::string name = "t" + std::to_string(&c - cases.data());

    const auto result = env.run({"theme", "init", name});

    ASSERT_EQ(result.status, 0) << result.err;
    std::string waits;
    for (std::size_t i = 0; i < c.waits; ++i) waits += wait;
    // stderr is exactly the wait lines and nothing else.
    EXPECT_EQ(result.err, waits);
    // Requests are the waits plus one: 6 GETs when five retries run out, and 1 when the limit is
    // too long to wait for.
    EXPECT_EQ(platform.count("GET", kSkeletonPath), c.waits + 1);
    if (c.failure.empty()) {
      EXPECT_EQ(result.out, downloading(platform.url()) + scaffolded(name, 1));
      EXPECT_EQ(testkit::readFile(env.cwd / name / "layout/theme.liquid"), "from the platform");
    } else {
      // A refused download falls back to the 40-file built-in theme like any other failure.
      EXPECT_EQ(result.out, downloading(platform.url()) + fallingBack(c.failure) + scaffolded(name, 40));
    }
  }
}

TEST_F(ThemeInitTest, FallsBackWhenNothingListens) {
  // The server binds an address and is then stopped, so its URL points at a port where nothing
  // listens.
  fake::FakePlatform gone;
  gone.start();
  const std::string url = gone.url();
  gone.stop();
  env.env["QUORVA_API_URL"] = url;

  const auto result = env.run({"theme", "init", "offline"});

  ASSERT_EQ(result.status, 0) << result.err;
  // The cause after "request failed: " depends on the system, so only the prefix is checked.
  EXPECT_THAT(result.out, HasSubstr("⚠  API download failed: request failed: "));
  EXPECT_THAT(result.out, HasSubstr(scaffolded("offline", 40)));
  EXPECT_EQ(countFiles(env.cwd / "offline"), 40u);
}

// What a failed unpack left stayed, and the built-in theme was written over
// and beside it; a plain file named "snippets" failed the fallback as well
// and left a half-written directory that blocked running init again.
TEST_F(ThemeInitTest, FallbackStartsFromAnEmptyDirectory) {
  const std::string marker = "CORRUPT-THIS-ENTRY";
  // Stored without compression, so the marker's bytes appear verbatim in the archive and can be
  // found and altered.
  std::string corrupt = buildZip({zipFile("custom/kept.liquid", "from the download"),
                                  zipFile("layout/theme.liquid", "downloaded layout"),
                                  ZipItem{"broken.liquid", marker, ZipItem::Kind::file, /*stored=*/true}});
  // Flips the first byte of the entry's data, so reading that entry fails while the two entries
  // before it unpack.
  corrupt[corrupt.find(marker)] = 'X';
  struct Case {
    std::string name;
    std::string zip;
    std::string wantError;
  } cases[] = {
      {"an entry that cannot be read", corrupt, "read entry \"broken.liquid\": "},
      {"a plain file where a directory goes",
       buildZip({zipFile("custom/kept.liquid", "from the download"), zipFile("snippets", "a plain file"),
                 zipFile("snippets/icon.liquid", "x")}),
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh environment and server for each case.
    testkit::TestEnv run;
    fake::FakePlatform p;
    p.setSkeleton(c.zip);
    p.start();
    run.env["QUORVA_API_URL"] = p.url();

    const auto result = run.run({"theme", "init"});

    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr("⚠  API download failed: " + c.wantError));
    EXPECT_THAT(result.out, HasSubstr(scaffolded("my-theme", 40)));
    const fs::path target = run.cwd / "my-theme";
    // The file that unpacked before the failure is gone, so the fallback did not write into
    // leftovers.
    EXPECT_FALSE(fs::exists(target / "custom/kept.liquid"));
    // The plain file "snippets" from the download was replaced by the built-in theme's directory.
    EXPECT_TRUE(fs::is_directory(target / "snippets"));
    // The layout is the built-in one, not the downloaded layout text.
    EXPECT_THAT(testkit::readFile(target / "layout/theme.liquid"), HasSubstr("content_for_layout"));
    EXPECT_EQ(countFiles(target), 40u);
  }
}

TEST_F(ThemeInitTest, FallbackThemeHasProjectModesAndAValidManifestForAnyName) {
  // umask can only be read by setting it, so it is set to 0 and the old value put straight back.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  // A non-ASCII letter, an apostrophe and double quotes. No skeleton is set, so the fake answers
  // 404 and the built-in theme is written.
  const std::string name = "Théo's \"best\" theme";

  const auto result = env.run({"theme", "init", name});

  ASSERT_EQ(result.status, 0) << result.err;
  const fs::path target = env.cwd / name;
  // The manifest still parses and carries the name exactly, so the quotes were escaped.
  EXPECT_EQ(nlohmann::json::parse(testkit::readFile(target / "theme.json"))["name"], name);
  for (const auto& entry : fs::recursive_directory_iterator(target)) {
    struct stat st {};
    // lstat does not follow symlinks, so a link would show up as itself and fail the check below.
    ASSERT_EQ(::lstat(entry.path().c_str(), &st), 0);
    // Modes are the defaults masked by the process umask: with umask 022 that gives 0755 and 0644,
    // with 077 it gives 0700 and 0600.
    const unsigned want = S_ISDIR(st.st_mode) ? (0755u & ~mask) : (0644u & ~mask);
    // 07777 keeps the setuid, setgid and sticky bits in the comparison, so any of them set would
    // fail.
    EXPECT_EQ(st.st_mode & 07777, want) << entry.path();
    EXPECT_TRUE(S_ISDIR(st.st_mode) || S_ISREG(st.st_mode)) << entry.path();
  }
}

// An absolute name once landed below the working directory while the next
// steps told the user to cd to the absolute path, which did not exist.
TEST_F(ThemeInitTest, AnAbsoluteNameIsTheDirectoryItself) {
  platform.setSkeleton(buildZip({zipFile("layout/theme.liquid", "x")}));
  // A directory outside the working directory, used as the parent of absolute names.
  testkit::TempDir elsewhere;
  struct Case {
    // cdWord is the shell-quoted path printed after cd. A plain path stays as it is, one with a
    // space is wrapped in single quotes, and an apostrophe closes the quote, adds an escaped ',
    // and reopens it.
    std::string name, cdWord;
  };
  for (const Case& c : std::vector<Case>{
           {(elsewhere / "shop").string(), (elsewhere / "shop").string()},
           {(elsewhere / "my shop").string(), "'" + (elsewhere / "my shop").string() + "'"},
           {(elsewhere / "it's").string(), "'" + elsewhere.path().string() + "/it'\\''s'"},
       }) {
    SCOPED_TRACE(c.name);
    const auto result = env.run({"theme", "init", c.name});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(fs::is_regular_file(fs::path(c.name) / "layout/theme.liquid"));
    EXPECT_THAT(result.out, HasSubstr("✓ Theme scaffolded: " + c.name + "/ (1 files)\n"));
    EXPECT_THAT(result.out, HasSubstr("\n    cd " + c.cdWord + "\n"));
  }
  // relative_path drops the leading "/"; this is where an absolute name would end up if joined
  // under the working directory.
  EXPECT_FALSE(fs::exists(env.cwd / elsewhere.path().relative_path()));
}

}  // namespace
}  // namespace quorva::cmd
