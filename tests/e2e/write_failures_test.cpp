// Every command that writes files, run by the built binary with a file-size
// limit so small that no write it makes can succeed, as on a full disk (the
// tests run as root, which a read-only directory would not stop). Each must
// report the failure and leave every earlier file exactly as it was, with
// no temporary file or half-made directory behind.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "e2e_fixture.h"

namespace quorva {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using Args = std::vector<std::string>;

constexpr const char* kWriterToken = "tok-write-failures";
const std::string kWriterStoreID = "11111111-aaaa-4bbb-8ccc-000000000001";
constexpr std::uint64_t kFileSizeLimit = 4;  // bytes: every file written here is longer
const std::string kEarlierConfig = std::string(R"({"token": ")") + kWriterToken + R"(", "name": "Earlier"})";

// Follows the authorisation page's link as a browser's navigation would.
constexpr const char* kLinkFollowingBrowser = R"py(#!/usr/bin/python3
import html, re, sys, urllib.request
page = urllib.request.urlopen(sys.argv[1], timeout=30).read().decode()
link = html.unescape(re.search(r'href="(http://127\.0\.0\.1:\d+/callback\?token=[^"]*)"', page).group(1))
urllib.request.urlopen(urllib.request.Request(link, headers={
    "Sec-Fetch-Site": "cross-site", "Sec-Fetch-Mode": "navigate",
    "Sec-Fetch-Dest": "document", "Sec-Fetch-User": "?1"}), timeout=30).read()
)py";

struct WriteCase {
  std::string name;
  Args args;
  std::string home;                                  // the earlier credentials
  std::map<std::string, std::string> earlier;        // earlier files in the working directory
  int status = 1;
  std::string says;  // on standard error, or (status 0) on either stream
  // A directory the command made may stay (the files written before a failure
  // stay, by design), but it holds no file: none is left cut short.
  std::string madeDirectory{};
};

// Each case has a scene of its own (home and work below one scratch root);
// the fixture's platform serves them all.
class WriteFailures : public testkit::BinaryTest {};

TEST_F(WriteFailures, EveryWriterReportsTheFailureAndKeepsEarlierFiles) {
  platform.acceptToken(kWriterToken);
  platform.setLoginToken(kWriterToken);
  platform.addStore({.id = kWriterStoreID, .name = "Alpha", .subdomain = "alpha"});
  platform.putFile(kWriterStoreID, "layout/theme.liquid", "<html>remote layout</html>");
  platform.putFile(kWriterStoreID, "templates/index.liquid", "{% section 'remote' %}");
  platform.addApp({.Name = "Cod", .Handle = "cod"});
  platform.setSkeleton(fake::zipArchive({{"layout/theme.liquid", "<html>starter</html>"}, {"theme.json", "{}"}}));
  platform.start();

  const std::string bound = std::string(R"({"token": ")") + kWriterToken + R"(", "active_store": ")" + kWriterStoreID + "\"}";
  const std::map<std::string, std::string> theme = {
      {"theme.json", R"({"name": "Wren", "version": "1.0.0"})"},
      {"layout/theme.liquid", "<html>{{ content_for_layout }}</html>"},
      {"templates/index.liquid", "{% section 'main' %}"},
  };
  auto with = [](std::map<std::string, std::string> files, const std::string& path, const std::string& content) {
    files[path] = content;
    return files;
  };
  const std::vector<WriteCase> cases = {
      {"theme pull over earlier files", {"theme", "pull"}, bound, theme, 1, "2 files failed to pull"},
      {"theme init", {"theme", "init", "fresh"}, bound, {}, 1, "file too large", "work/fresh"},
      {"theme package over an earlier archive",
       {"theme", "package", "--no-check", "--output", "wren.zip"},
       bound,
       with(theme, "wren.zip", "the earlier archive"),
       1,
       "package failed: "},
      {"app init", {"app", "init", "--name", "Cod", "--handle", "cod"}, bound, {}, 1, "write manifest: "},
      {"app link --pull over an earlier manifest and binding",
       {"app", "link", "cod", "--pull"},
       bound,
       {{"quorva.app.toml", "name = \"Earlier\"\nhandle = \"earlier\"\n"}, {".quorva/app.json", R"({"app_id": "earlier"})"}},
       1,
       "file too large"},
      {"store use", {"store", "use", kWriterStoreID}, kEarlierConfig, {}, 1, "file too large"},
      // The store exists on the platform whatever happens to the file: a success with a warning.
      {"store create", {"store", "create", "Beta"}, kEarlierConfig, {}, 0, "⚠ could not save the active store"},
      {"auth login", {"auth", "login", "--api-url", platform.url()}, R"({"name": "Earlier"})", {}, 1, "save config: "},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::TempDir scene;
    testkit::writeFile(scene / "home/.quorva/config.json", c.home);
    fs::create_directories(scene / "work");
    for (const auto& [path, content] : c.earlier) testkit::writeFile(scene / "work" / path, content);
    testkit::writeFile(scene / "bin/xdg-open", kLinkFollowingBrowser);
    fs::permissions(scene / "bin/xdg-open", fs::perms(0755));
    const auto before = testkit::snapshotTree(scene.path());

    auto r = testkit::runBinary(
        c.args,
        testkit::binaryEnv(scene.path(), &platform, {{"PATH", (scene / "bin").string()}}),
        scene / "work", testkit::RunOptions{.stdinText = "", .timeout = std::chrono::seconds(30),
                                            .fileSizeLimit = kFileSizeLimit});

    ASSERT_NE(r.status, -2) << "hung\n" << r.out << r.err;
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    if (c.status == 0) {
      EXPECT_THAT(r.out + r.err, HasSubstr(c.says));
    } else {
      EXPECT_THAT(r.err, HasSubstr(c.says)) << r.out;
    }
    EXPECT_THAT(r.out + r.err, HasSubstr("file too large")) << "the cause is named";
    auto after = testkit::snapshotTree(scene.path());
    if (!c.madeDirectory.empty()) {
      std::erase_if(after, [&](const auto& entry) {
        if (!entry.first.starts_with(c.madeDirectory)) return false;
        EXPECT_EQ(entry.second, "<dir>") << entry.first;
        return true;
      });
    }
    EXPECT_EQ(after, before);
  }
}


// The sync record is rewritten whole or not at all: pull and theme dev on a
// full disk keep the last record intact and say it was not saved (theme dev
// used to drop the failure without a word, and said it once per change).
TEST_F(WriteFailures, TheSyncRecordKeepsItsLastWholeVersion) {
  const fake::Store store = startLoggedInToOneStore();
  const fs::path theme = work() / "theme";
  testkit::writeFile(theme / "layout/theme.liquid", "<html>{{ content_for_layout }}</html>");
  testkit::writeFile(theme / "templates/index.liquid", "{% section 'main' %}");
  ASSERT_EQ(quorvaIn(theme, {"theme", "push"}).status, 0);
  const fs::path record = theme / ".quorva/sync" / (store.id + ".json");
  const std::string saved = testkit::readFile(record);
  ASSERT_THAT(saved, HasSubstr("layout/theme.liquid"));
  auto recordIntact = [&] {
    EXPECT_EQ(testkit::readFile(record), saved);
    EXPECT_EQ(std::distance(fs::directory_iterator(record.parent_path()), fs::directory_iterator()), 1)
        << "a temporary file was left behind";
  };

  // Files that fit are pulled; the record that follows them does not fit.
  platform.putFile(store.id, "layout/theme.liquid", "L");
  platform.putFile(store.id, "templates/index.liquid", "I");
  const testkit::RunOptions fullDisk{.timeout = std::chrono::seconds(30), .fileSizeLimit = kFileSizeLimit};
  auto r = quorvaIn(theme, {"theme", "pull"}, {}, fullDisk);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_THAT(r.err, HasSubstr("⚠ sync record not saved: "));
  EXPECT_THAT(r.err, HasSubstr("file too large"));
  EXPECT_EQ(testkit::readFile(theme / "layout/theme.liquid"), "L");
  recordIntact();

  testkit::Process dev(testkit::binaryPath(), {"theme", "dev", "--no-open", "--port", std::to_string(testkit::freePort())},
                       env({{"PATH", "/usr/bin:/bin"}}), theme, fullDisk);
  ASSERT_TRUE(dev.waitForOut("  ✓ Watching for changes...", std::chrono::seconds(20))) << dev.out() << dev.err();
  ASSERT_TRUE(testkit::syncsAChange(dev, theme / "assets/a.css")) << dev.out() << dev.err();
  ASSERT_TRUE(testkit::syncsAChange(dev, theme / "assets/b.css")) << dev.out() << dev.err();
  dev.signal(SIGINT);
  EXPECT_EQ(dev.wait(), 0) << dev.out() << dev.err();
  const std::string told = "  ⚠ sync record not saved: ";
  const std::string err = dev.err();
  ASSERT_THAT(err, HasSubstr(told));
  EXPECT_THAT(err.substr(err.find(told)), HasSubstr("file too large\n"));
  EXPECT_EQ(err.find(told, err.find(told) + 1), std::string::npos) << "told once, not with every change\n" << err;
  recordIntact();
}

}  // namespace
}  // namespace quorva
