// theme push, theme pull and theme files, in-process against the fake platform.

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "fake_platform/fake_platform.h"
#include "support/scratch.h"
#include "testkit/testkit.h"

namespace quorva::cmd {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using testkit::readFile;
using testkit::writeFile;

using testkit::kNoActiveStore;

// Fixture for the push, pull and files commands: one fake store holding a single live theme named
// "Wren", a platform that accepts the token "tok", and an environment that points the command at
// that platform and store; each test then shapes the working directory and the store before
// running the command.
class ThemeSync : public testing::Test {
 protected:
  void SetUp() override {
    platform.acceptToken("tok");
    store = platform.addStore({.id = "5a5a5a5a-1111-4111-8111-000000000001", .name = "Demo"});
    live = platform.addTheme(store.id, {.id = "7e7e7e7e-0000-4000-8000-000000000001", .name = "Wren", .role = "live"});
    // The store and theme are added before start(); the URL passed to the command through
    // QUORVA_API_URL is read only after it.
    platform.start();
    env.env["QUORVA_API_URL"] = platform.url();
    // QUORVA_STORE picks the active store; tests that erase it expect kNoActiveStore and no
    // request at all.
    env.env["QUORVA_STORE"] = store.id;
    // The token in the home config matches the one the platform accepts, so every run is
    // authorised.
    testkit::writeFile(env.home / ".quorva/config.json", R"({"token": "tok"})");
  }
  // Runs after each test's own checks, so any request the fake logged as unexpected fails that
  // test too.
  void TearDown() override { EXPECT_THAT(platform.unexpectedRequests(), IsEmpty()); }

  // One path serves the listing (GET), every upload (PUT) and, with a file path appended, each
  // download.
  std::string filesPath() const { return "/api/developer/stores/" + store.id + "/files"; }
  // "METHOD path" of every request, in order.
  std::vector<std::string> calls() const {
    std::vector<std::string> out;
    for (const auto& r : platform.requests()) out.push_back(r.method + " " + r.target());
    return out;
  }

  // Its request log and faults persist across runs within a test until clearLog() or clearFaults()
  // resets them.
  fake::FakePlatform platform;
  fake::Store store;
  // Keeps the theme returned by addTheme, whose id builds the rename path.
  fake::Theme live;
  testkit::TestEnv env;
};

// ---- push ----

TEST_F(ThemeSync, PushUploadsEveryThemeFileInWalkOrderThenInvalidatesAndRenames) {
  // The length is passed so the embedded NUL and 0xff bytes are kept; the upload must carry them
  // byte for byte.
  const std::string png("\x89PNG\r\n\x1a\n\0\xff", 10);
  // The escaped quotes check that the success line escapes the name while the store receives it
  // unescaped.
  writeFile(env.cwd / "theme/theme.json", R"({"name": "Wren \"Dev\"", "version": "1.0.0"})");
  writeFile(env.cwd / "theme/assets/logo.png", png);
  // Picked up despite the upper-case extension; README.md is not a theme file, drafts is named in
  // .quorvaignore and node_modules is skipped without any entry.
  writeFile(env.cwd / "theme/assets/Theme.CSS", "body{}");
  writeFile(env.cwd / "theme/.hidden.liquid", "dot-files are not special");
  writeFile(env.cwd / "theme/README.md", "not a theme file");
  writeFile(env.cwd / "theme/drafts/skip.liquid", "ignored");
  writeFile(env.cwd / "theme/.quorvaignore", "drafts\n");
  writeFile(env.cwd / "theme/node_modules/x.js", "ignored");

  auto r = env.run({"theme", "push", "--dir", "theme"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Walk order is bytewise: ".hidden.liquid" comes before "assets/", and "assets/Theme.CSS" before
  // "assets/logo.png" because 'T' sorts before 'l'.
  EXPECT_EQ(r.out,
            "Pushing 4 files to dev store...\n"
            "  [1/4] .hidden.liquid ✓\n"
            "  [2/4] assets/Theme.CSS ✓\n"
            "  [3/4] assets/logo.png ✓\n"
            "  [4/4] theme.json ✓\n"
            "✓ All 4 files pushed. Cache invalidated.\n"
            "✓ Theme renamed to \"Wren \\\"Dev\\\"\"\n");
  EXPECT_EQ(r.err, "");

  const std::string stores = "/api/developer/stores/" + store.id;
  // Every upload finishes before the cache is invalidated; the themes listing and then the rename
  // come last.
  EXPECT_THAT(calls(), ElementsAre("PUT " + filesPath(), "PUT " + filesPath(), "PUT " + filesPath(),
                                   "PUT " + filesPath(), "POST " + stores + "/invalidate-cache",
                                   "GET " + stores + "/themes", "PUT " + stores + "/themes/" + live.id + "/rename"));
  // The third upload is assets/logo.png by the walk order above; its form has the path first, then
  // the file under its base name.
  auto upload = platform.requests("PUT", filesPath()).at(2);
  ASSERT_EQ(upload.parts.size(), 2u);
  EXPECT_EQ(upload.parts[0].name, "path");
  EXPECT_EQ(upload.parts[0].content, "assets/logo.png");
  EXPECT_EQ(upload.parts[1].name, "file");
  EXPECT_EQ(upload.parts[1].filename, "logo.png");
  EXPECT_EQ(upload.parts[1].contentType, "application/octet-stream");
  EXPECT_EQ(upload.parts[1].content, png);
  EXPECT_EQ(platform.cacheInvalidations(store.id), 1);
  EXPECT_EQ(platform.themes(store.id).at(0).name, "Wren \"Dev\"");
}

TEST_F(ThemeSync, PushFailuresLeaveGapsAndStillInvalidate) {
  // Each file holds its own name as content.
  for (const char* f : {"a.liquid", "b.liquid", "c.liquid"}) writeFile(env.cwd / f, f);
  // The name differs from "Wren", so only a failure explains the missing rename.
  writeFile(env.cwd / "theme.json", R"({"name": "Other"})");
  struct Case {
    std::string name;
    fake::Fault fault;
    std::vector<std::string> extra;
    std::string failure;
  } cases[] = {
      {"413", {.status = 413, .body = "too large", .contentType = "text/plain"}, {}, "upload failed (413): too large"},
      {"500 with --json", {.status = 500, .body = R"({"error":"boom"})"}, {"--json"},
       R"(upload failed (500): {"error":"boom"})"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform.clearLog();
    // The second upload fails: the first matching request passes through untouched.
    platform.injectFault("PUT", filesPath(), {.times = 1});
    c.fault.times = 1;
    // With times set to 1 the case's fault hits only the second upload, b.liquid; c.liquid and
    // theme.json still go through.
    platform.injectFault("PUT", filesPath(), c.fault);
    std::vector<std::string> args{"theme", "push"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    auto r = env.run(args);
    EXPECT_EQ(r.status, 1);
    // The failed file gets no counter, but it still uses up its number: c.liquid is [3/4].
    std::string lines = "Pushing 4 files to dev store...\n"
                        "  [1/4] a.liquid ✓\n"
                        "  ✗ b.liquid: " + c.failure + "\n"
                        "  [3/4] c.liquid ✓\n"
                        "  [4/4] theme.json ✓\n";
    // Plain output puts the failure count on stderr; with --json the summary goes to stdout and
    // stderr stays empty.
    if (c.extra.empty()) {
      EXPECT_EQ(r.out, lines);
      EXPECT_THAT(r.err, EndsWith("\n1 files failed to upload\n"));
    } else {
      EXPECT_EQ(r.out, lines + R"({"files":4,"errors":1,"success":false})" + "\n");
      EXPECT_EQ(r.err, "");
    }
    // The cache is invalidated whatever the outcome; no rename after a failure.
    EXPECT_EQ(platform.count("POST", "/api/developer/stores/" + store.id + "/invalidate-cache"), 1u);
    // No themes listing means no rename was even attempted.
    EXPECT_EQ(platform.count("GET", "/api/developer/stores/" + store.id + "/themes"), 0u);
    // Cleared per case so the next case's first fault again lets one upload through.
    platform.clearFaults();
  }
  EXPECT_EQ(platform.themes(store.id).at(0).name, "Wren");
}

TEST_F(ThemeSync, PushJsonSuccessEndsWithTheSummaryAndNoRename) {
  writeFile(env.cwd / "theme.json", R"({"name": "Other"})");
  // An empty --dir still scans the working directory, where theme.json is the only file; --json
  // leaves the theme named "Wren" even on success.
  auto r = env.run({"theme", "push", "--json", "--dir", ""});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Pushing 1 files to dev store...\n  [1/1] theme.json ✓\n{\"files\":1,\"errors\":0,\"success\":true}\n");
  EXPECT_EQ(platform.themes(store.id).at(0).name, "Wren");
}

TEST_F(ThemeSync, PushRefusesBeforeUploadingAnything) {
  // Neither file counts: notes.md is not a theme file and ignored/ is listed in .quorvaignore.
  writeFile(env.cwd / "only/notes.md", "x");
  writeFile(env.cwd / "only/ignored/a.liquid", "x");
  writeFile(env.cwd / "only/.quorvaignore", "ignored\n");
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {"missing dir", {"--dir", "nope"}, "scan files: stat " + (env.cwd / "nope").string() + ": no such file or directory\n"},
      {"no theme files", {"--dir", "only/"}, "no theme files found in " + (env.cwd / "only").string() + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args{"theme", "push"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = env.run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(r.err, EndsWith("\n" + c.err));
  }
  // Without an active store the push stops before scanning or sending anything.
  env.env.erase("QUORVA_STORE");
  auto r = env.run({"theme", "push"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, EndsWith("\n" + kNoActiveStore));
  // The log is never cleared in this test, so none of the three refusals made a request.
  EXPECT_THAT(platform.requests(), IsEmpty());
}

TEST_F(ThemeSync, PushRenameIsSilentWheneverItCannotHappen) {
  writeFile(env.cwd / "a.liquid", "a");
  const std::string themes = "/api/developer/stores/" + store.id + "/themes";
  struct Case {
    std::string name;
    std::string themeJSON;  // "" : no theme.json
    bool lists;             // a themes listing is expected
    std::string wantName;   // the live theme's name afterwards
    // The fault, when set, is injected with an empty method on faultPath, covering the GET listing
    // in one case and the PUT rename in the other.
    std::optional<fake::Fault> fault{};
    std::string faultPath{};
  } cases[] = {
      {"no theme.json", "", false, "Wren"},
      {"invalid JSON", "{", false, "Wren"},
      {"an array", R"(["name"])", false, "Wren"},
      {"a text", R"("Wren")", false, "Wren"},
      {"null", "null", false, "Wren"},
      {"name not a text", R"({"name": 5})", false, "Wren"},
      {"empty name", R"({"name": ""})", false, "Wren"},
      {"already named", R"({"name": "Wren"})", true, "Wren"},
      {"listing fails", R"({"name": "New"})", true, "Wren", fake::Fault{.status = 500}, themes},
      {"rename fails", R"({"name": "New"})", true, "Wren", fake::Fault{.status = 422, .body = R"({"error":"no"})"},
       themes + "/" + live.id + "/rename"},
      {"member names without regard to case", R"({"Name": "Old", "NAME": "Cased"})", true, "Cased"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform.clearLog();
    platform.clearFaults();
    // Removed every time so the "no theme.json" case really has none.
    fs::remove(env.cwd / "theme.json");
    if (!c.themeJSON.empty()) writeFile(env.cwd / "theme.json", c.themeJSON);
    if (c.fault) platform.injectFault("", c.faultPath, *c.fault);
    auto r = env.run({"theme", "push"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // A rename line is printed only when the name changed; "already named" lists the themes but
    // prints nothing more.
    EXPECT_THAT(r.out, EndsWith("files pushed. Cache invalidated.\n" +
                                (c.wantName != "Wren" ? "✓ Theme renamed to \"" + c.wantName + "\"\n" : std::string())));
    // The listing happens only for an object whose "name" is a non-empty text; any other
    // theme.json skips the rename step entirely.
    EXPECT_EQ(platform.count("GET", themes), c.lists ? 1u : 0u);
    EXPECT_EQ(platform.themes(store.id).at(0).name, c.wantName);
  }
}

// Uploads are sequential, so a new connection per file would add a handshake to every one.
TEST_F(ThemeSync, PushUploadsOverOneKeptAliveConnection) {
  for (const char* f : {"a.liquid", "b.liquid", "c.liquid", "d.liquid"}) writeFile(env.cwd / f, f);
  ASSERT_EQ(env.run({"theme", "push"}).status, 0);
  auto uploads = platform.requests("PUT", filesPath());
  ASSERT_EQ(uploads.size(), 4u);
  // A zero port would make the equality checks pass trivially, so the port is first checked to
  // have been recorded.
  EXPECT_NE(uploads[0].remotePort, 0);
  for (const auto& u : uploads) EXPECT_EQ(u.remotePort, uploads[0].remotePort);
}

// A cloned theme linking to the credentials file must not upload the token.
TEST_F(ThemeSync, PushLeavesOutLinksToFilesOutsideTheTheme) {
  writeFile(env.cwd / "theme/layout/theme.liquid", "<html>");
  fs::create_directories(env.cwd / "theme/locales");
  // x.json points at the config holding the token; it is skipped with a warning, not an error, and
  // the push still succeeds.
  fs::create_symlink(env.home / ".quorva/config.json", env.cwd / "theme/locales/x.json");
  // A link to a file inside the theme is followed and uploaded under the link's own path with the
  // target's content.
  fs::create_symlink(env.cwd / "theme/layout/theme.liquid", env.cwd / "theme/layout/alias.liquid");
  auto r = env.run({"theme", "push", "--dir", "theme"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "⚠ Skipping locales/x.json: it links outside the theme directory\n");
  EXPECT_EQ(platform.files(store.id),
            (std::map<std::string, std::string>{{"layout/alias.liquid", "<html>"}, {"layout/theme.liquid", "<html>"}}));
  for (const auto& req : platform.requests("PUT", filesPath())) {
    // The config holds {"token": "tok"}, so no multipart part of any upload may contain "token".
    for (const auto& part : req.parts) EXPECT_THAT(part.content, Not(HasSubstr("token")));
  }
}

// ---- pull ----

TEST_F(ThemeSync, PullWritesEveryListedFileCreatingDirectories) {
  const std::string font("wOF2\0\x01\xfe\xff", 8);
  platform.putFile(store.id, "assets/font.woff2", font);
  platform.putFile(store.id, "layout/theme.liquid", "<html>new</html>");
  platform.putFile(store.id, "templates/customers/account.liquid", "acct");
  // The old local file is longer than the new content, so any leftover tail would show in the
  // comparison.
  writeFile(env.cwd / "out/layout/theme.liquid", "<html>old, and longer</html>");
  fs::permissions(env.cwd / "out/layout/theme.liquid", fs::perms(0600));
  writeFile(env.cwd / "out/local-only.css", "kept");

  // With umask 022 a new file gets 0666 & ~022 = 0644 and a new directory 0777 & ~022 = 0755.
  test::UmaskScope umask(022);
  auto r = env.run({"theme", "pull", "--dir", "out"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Pulling 3 files...\n"
            "  [1/3] assets/font.woff2 ✓\n"
            "  [2/3] layout/theme.liquid ✓\n"
            "  [3/3] templates/customers/account.liquid ✓\n"
            "✓ Pull complete.\n");
  EXPECT_EQ(readFile(env.cwd / "out/assets/font.woff2"), font);
  EXPECT_EQ(readFile(env.cwd / "out/layout/theme.liquid"), "<html>new</html>");
  EXPECT_EQ(readFile(env.cwd / "out/local-only.css"), "kept");
  EXPECT_EQ(test::modeOf(env.cwd / "out/layout/theme.liquid"), 0600u);  // an overwritten file keeps its mode
  EXPECT_EQ(test::modeOf(env.cwd / "out/assets/font.woff2"), 0644u);
  EXPECT_EQ(test::modeOf(env.cwd / "out/templates/customers"), 0755u);
  // Nothing but the pulled files and the sync record: no temporary file is left behind.
  std::vector<std::string> names;
  // Only regular files are collected, so the directories created on the way do not appear.
  for (const auto& e : fs::recursive_directory_iterator(env.cwd / "out")) {
    if (e.is_regular_file()) names.push_back(fs::relative(e.path(), env.cwd / "out").string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_THAT(names, ElementsAre(".quorva/sync/" + store.id + ".json", "assets/font.woff2", "layout/theme.liquid",
                                 "local-only.css", "templates/customers/account.liquid"));
}

TEST_F(ThemeSync, PullModesGoThroughTheUmask) {
  platform.putFile(store.id, "sections/a.liquid", "a");
  // With umask 077 the same arithmetic gives 0600 for the file and 0700 for the directory.
  test::UmaskScope umask(077);
  ASSERT_EQ(env.run({"theme", "pull"}).status, 0);
  EXPECT_EQ(test::modeOf(env.cwd / "sections/a.liquid"), 0600u);
  EXPECT_EQ(test::modeOf(env.cwd / "sections"), 0700u);
}

TEST_F(ThemeSync, PullWithFailuresReportsEachAndFailsKeepingLocalFiles) {
  platform.putFile(store.id, "a.liquid", "a");
  platform.putFile(store.id, "b.liquid", "remote b");
  platform.putFile(store.id, "c.liquid", "remote c, cut short");
  platform.putFile(store.id, "d.liquid", "d");
  // Rejected: a leading "..", an absolute path, and "x/../../up.liquid", which climbs out after
  // resolving; "x/../y.liquid" resolves to y.liquid inside, and the backslash is kept as a literal
  // character in the name.
  platform.putFile(store.id, "../outside.liquid", "escape");
  platform.putFile(store.id, "/abs.liquid", "absolute");
  platform.putFile(store.id, "x/../../up.liquid", "escape");
  platform.putFile(store.id, "x/../y.liquid", "stays inside");
  platform.putFile(store.id, "back\\slash.liquid", "a literal name here");
  writeFile(env.cwd / "t/b.liquid", "local b");
  writeFile(env.cwd / "t/c.liquid", "local c");
  platform.injectFault("GET", filesPath() + "/b.liquid", {.status = 404});
  // A body cut short makes c.liquid fail with a message whose tail is not fixed, so the line is
  // read back from the output below.
  platform.injectFault("GET", filesPath() + "/c.liquid",
                       {.status = 200, .body = "remote c, cut short", .contentType = "application/octet-stream",
                        .truncateBody = true});

  auto r = env.run({"theme", "pull", "--dir", "t"});
  EXPECT_EQ(r.status, 1);
  const std::string cut = r.out.substr(r.out.find("  ✗ c.liquid: "));
  // Bytewise order again: "../" before "/abs", and "b.liquid" before "back\\slash.liquid" because
  // '.' sorts before 'a'.
  EXPECT_EQ(r.out,
            "Pulling 9 files...\n"
            "  ✗ ../outside.liquid: path is outside the target directory\n"
            "  ✗ /abs.liquid: path is outside the target directory\n"
            "  [3/9] a.liquid ✓\n"
            "  ✗ b.liquid: download failed: 404\n"
            "  [5/9] back\\slash.liquid ✓\n" +
                cut.substr(0, cut.find('\n') + 1) +
                "  [7/9] d.liquid ✓\n"
                "  ✗ x/../../up.liquid: path is outside the target directory\n"
                "  [9/9] x/../y.liquid ✓\n");
  EXPECT_THAT(cut, testing::StartsWith("  ✗ c.liquid: GET \""));
  // Five failures: three paths that leave the directory, the 404 and the cut download; a failure
  // also removes the "Pull complete" line.
  EXPECT_THAT(r.err, EndsWith("\n5 files failed to pull\n"));
  EXPECT_THAT(r.out, Not(HasSubstr("Pull complete")));
  // A failed download leaves the existing local file as it was.
  EXPECT_EQ(readFile(env.cwd / "t/b.liquid"), "local b");
  EXPECT_EQ(readFile(env.cwd / "t/c.liquid"), "local c");
  EXPECT_EQ(readFile(env.cwd / "t/y.liquid"), "stays inside");
  EXPECT_EQ(readFile(env.cwd / "t/back\\slash.liquid"), "a literal name here");
  EXPECT_FALSE(fs::exists(env.cwd / "outside.liquid"));
  EXPECT_FALSE(fs::exists(env.cwd / "up.liquid"));
  EXPECT_FALSE(fs::exists(env.cwd / "t/abs.liquid"));
}

// A cloned theme's links chose where these would land: anywhere the user can write.
TEST_F(ThemeSync, PullNeverWritesThroughLinksLeadingOutOfTheDirectory) {
  platform.putFile(store.id, "assets/evil.css", "evil");
  platform.putFile(store.id, "config/new/deep.json", "{}");
  platform.putFile(store.id, "layout/alias.liquid", "through an inside link");
  platform.putFile(store.id, "snippets/gone.liquid", "replaces a dangling link");
  platform.putFile(store.id, "theme.json", "{\"name\": \"x\"}");
  writeFile(env.cwd / "outside/victim.json", "precious");
  writeFile(env.cwd / "t/layout/theme.liquid", "old");
  fs::create_directories(env.cwd / "t/snippets");
  // assets and config are directory links to outside, and theme.json is a file link to the victim;
  // all three are refused.
  fs::create_directory_symlink(env.cwd / "outside", env.cwd / "t/assets");
  fs::create_directory_symlink(env.cwd / "outside", env.cwd / "t/config");
  fs::create_symlink(env.cwd / "outside/victim.json", env.cwd / "t/theme.json");
  // alias.liquid links inside t, so the write goes through to layout/theme.liquid.
  fs::create_symlink(env.cwd / "t/layout/theme.liquid", env.cwd / "t/layout/alias.liquid");
  // A dangling link leading outside is replaced by a regular file, not written through.
  fs::create_symlink(env.cwd / "outside/gone.liquid", env.cwd / "t/snippets/gone.liquid");

  auto r = env.run({"theme", "pull", "--dir", "t"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "Pulling 5 files...\n"
            "  ✗ assets/evil.css: path leads outside the target directory\n"
            "  ✗ config/new/deep.json: path leads outside the target directory\n"
            "  [3/5] layout/alias.liquid ✓\n"
            "  [4/5] snippets/gone.liquid ✓\n"
            "  ✗ theme.json: path leads outside the target directory\n");
  EXPECT_THAT(r.err, EndsWith("\n3 files failed to pull\n"));
  EXPECT_EQ(readFile(env.cwd / "outside/victim.json"), "precious");
  EXPECT_FALSE(fs::exists(env.cwd / "outside/evil.css"));
  // No directory is created through the config link either.
  EXPECT_FALSE(fs::exists(env.cwd / "outside/new"));
  EXPECT_FALSE(fs::exists(env.cwd / "outside/gone.liquid"));
  EXPECT_EQ(readFile(env.cwd / "t/layout/theme.liquid"), "through an inside link");
  EXPECT_FALSE(fs::is_symlink(env.cwd / "t/snippets/gone.liquid"));
  EXPECT_EQ(readFile(env.cwd / "t/snippets/gone.liquid"), "replaces a dangling link");
}

// Each of these landed in one file, each reported ✓: all but the last were lost unseen.
TEST_F(ThemeSync, PullReportsRemotePathsThatNameTheSameLocalFile) {
  // All four remote paths resolve to sections/a.liquid; the first in bytewise order,
  // "sections/./a.liquid" ('.' before '/'), is written and each later one is reported as a clash.
  platform.putFile(store.id, "sections/a.liquid", "plain");
  platform.putFile(store.id, "sections/./a.liquid", "dot");
  platform.putFile(store.id, "sections//a.liquid", "double slash");
  platform.putFile(store.id, "x/../sections/a.liquid", "climbed");
  auto r = env.run({"theme", "pull"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "Pulling 4 files...\n"
            "  [1/4] sections/./a.liquid ✓\n"
            "  ✗ sections//a.liquid: same local file as sections/./a.liquid\n"
            "  ✗ sections/a.liquid: same local file as sections/./a.liquid\n"
            "  ✗ x/../sections/a.liquid: same local file as sections/./a.liquid\n");
  EXPECT_THAT(r.err, EndsWith("\n3 files failed to pull\n"));
  EXPECT_EQ(readFile(env.cwd / "sections/a.liquid"), "dot");
}

// A file name with a line break printed a forged "✓ All files pushed" line.
TEST_F(ThemeSync, FileNamesFromEitherSideAreShownEscapedAndControlCharactersNeverPulled) {
  // The local name carries a newline and a fake success line; the progress line must show it as a
  // literal \n.
  writeFile(env.cwd / "snippets/x\n✓ All 9 files pushed. Cache invalidated.\n.liquid", "x");
  auto r = env.run({"theme", "push"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("] snippets/x\\n✓ All 9 files pushed. Cache invalidated.\\n.liquid ✓\n"));

  platform.clearLog();
  // An escape byte and a newline in remote names are refused before anything is written; the
  // sections directory is not even created.
  platform.putFile(store.id, "sections/\x1b[2Jwipe.liquid", "x");
  platform.putFile(store.id, "sections/new\nline.liquid", "x");
  r = env.run({"theme", "pull", "--dir", "pulled"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.out, HasSubstr("  ✗ sections/\\x1b[2Jwipe.liquid: path holds control characters\n"));
  EXPECT_THAT(r.out, HasSubstr("  ✗ sections/new\\nline.liquid: path holds control characters\n"));
  // Not a single raw escape byte reaches the output.
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
  EXPECT_FALSE(fs::exists(env.cwd / "pulled/sections"));
}

TEST_F(ThemeSync, PullWriteFailureIsOneLine) {
  platform.putFile(store.id, "a.liquid", "a");
  platform.putFile(store.id, "dir.liquid", "y");
  // dir.liquid already exists as a directory, so opening it as a file fails with one line naming
  // the full path.
  writeFile(env.cwd / "dir.liquid/keep.css", "a directory where a file is wanted");
  auto r = env.run({"theme", "pull"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Pulling 2 files...\n"
                   "  [1/2] a.liquid ✓\n"
                   "  ✗ dir.liquid: open " + (env.cwd / "dir.liquid").string() + ": is a directory\n");
  EXPECT_THAT(r.err, EndsWith("\n1 files failed to pull\n"));
  EXPECT_EQ(readFile(env.cwd / "dir.liquid/keep.css"), "a directory where a file is wanted");
}

// ---- pull and files share the listing ----

TEST_F(ThemeSync, EmptyStoreFailedListingAndNoActiveStore) {
  for (const char* command : {"pull", "files"}) {
    SCOPED_TRACE(command);
    // Restored on each pass because the previous pass erased it.
    env.env["QUORVA_STORE"] = store.id;
    auto r = env.run({"theme", command});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "No theme files on dev store.\n");

    // Fails this run only; times is 1.
    platform.injectFault("GET", filesPath(), {.status = 503, .body = "down", .contentType = "text/plain", .times = 1});
    r = env.run({"theme", command});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, EndsWith("\nAPI error (503): down\n"));

    // Cleared so the empty-log check covers only the run without an active store.
    platform.clearLog();
    env.env.erase("QUORVA_STORE");
    r = env.run({"theme", command});
    EXPECT_THAT(r.err, EndsWith("\n" + kNoActiveStore));
    EXPECT_THAT(platform.requests(), IsEmpty());
  }
}

TEST_F(ThemeSync, FilesTableShowsHumanSizes) {
  // A 200 fault serves a canned listing holding boundary sizes and a negative one.
  platform.injectFault("GET", filesPath(), {.status = 200, .body = R"({"files": [
    {"key": "k", "path": "assets/empty.css", "size": 0},
    {"key": "k", "path": "a.js", "size": 1023},
    {"key": "k", "path": "b.js", "size": 1024},
    {"key": "k", "path": "c.js", "size": 1536},
    {"key": "k", "path": "d.js", "size": 1048575},
    {"key": "k", "path": "e.js", "size": 1048576},
    {"key": "k", "path": "f.woff2", "size": 5368709120},
    {"key": "k", "path": "g.js", "size": -5}]})"});
  auto r = env.run({"theme", "files"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The path column is padded to the longest path plus two spaces; 0 shows "-"; 1048575 / 1024 ≈
  // 1023.999 stays in KB and rounds to 1024.0; 5368709120 = 5 × 1024³ gives 5.0 GB; -5 is printed
  // as bytes.
  EXPECT_EQ(r.out,
            "PATH              SIZE\n"
            "assets/empty.css  -\n"
            "a.js              1023 B\n"
            "b.js              1.0 KB\n"
            "c.js              1.5 KB\n"
            "d.js              1024.0 KB\n"
            "e.js              1.0 MB\n"
            "f.woff2           5.0 GB\n"
            "g.js              -5 B\n"
            "\n"
            "8 files total\n");
}

}  // namespace
}  // namespace quorva::cmd
