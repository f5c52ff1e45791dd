// theme push, pull, files and the catalog as a user meets them: the built
// binary, a cleared environment, a temporary HOME, the fake platform.

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "e2e_fixture.h"

namespace quorva {
namespace {

namespace fs = std::filesystem;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using Args = std::vector<std::string>;

class ThemeSyncE2E : public testkit::BinaryTest {
 protected:
  // Configures the fake platform before start(): it accepts token "tok" and holds one store with a
  // live "Wren" theme. The written credentials carry that token and the store as active, so every
  // command runs logged in without a login step.
  void SetUp() override {
    platform.acceptToken("tok");
    store = platform.addStore({.id = "11111111-aaaa-4bbb-8ccc-000000000001", .name = "Alpha", .subdomain = "alpha"});
    platform.addTheme(store.id, {.id = "7e7e7e7e-0000-4000-8000-000000000001", .name = "Wren", .role = "live"});
    platform.start();
    writeCredentials(R"({"token": "tok", "active_store": ")" + store.id + "\"}");
  }
  // Runs the binary from dir/sub, creating it first; "work" and "other" act as two separate
  // checkouts of the same store.
  testkit::RunResult quorva(const Args& args, const std::string& sub = "work") const {
    fs::create_directories(dir / sub);
    return quorvaIn(dir / sub, args);
  }

  fake::Store store;
};

// Files written in "work" are pushed, then listed and pulled from "other", which starts with no
// theme files.
TEST_F(ThemeSyncE2E, PushThenPullElsewhereGivesBackTheSameBytes) {
  std::string image;
  // Since 7 is odd, i*7 & 0xFF takes all 256 byte values in every 256 steps, so the 4096-byte
  // image holds zero and non-UTF-8 bytes and shows the listing as "4.0 KB".
  for (int i = 0; i < 4096; ++i) image += static_cast<char>(i * 7 & 0xFF);
  testkit::writeFile(dir / "work/theme.json", R"({"name": "Wren Local"})");
  testkit::writeFile(dir / "work/assets/pattern.png", image);
  testkit::writeFile(dir / "work/sections/header.liquid", "<header>{{ shop.name }}</header>");

  auto push = quorva({"theme", "push"});
  ASSERT_EQ(push.status, 0) << push.err;
  // The push also renames the remote theme to theme.json's "Wren Local", which the list at the end
  // shows.
  EXPECT_THAT(push.out, EndsWith("✓ All 3 files pushed. Cache invalidated.\n✓ Theme renamed to \"Wren Local\"\n"));

  auto files = quorva({"theme", "files"}, "other");
  ASSERT_EQ(files.status, 0) << files.err;
  // Sizes are byte counts: the header markup is 32 bytes and theme.json is 22.
  EXPECT_EQ(files.out,
            "PATH                    SIZE\n"
            "assets/pattern.png      4.0 KB\n"
            "sections/header.liquid  32 B\n"
            "theme.json              22 B\n"
            "\n"
            "3 files total\n");

  auto pull = quorva({"theme", "pull", "--dir", "copy"}, "other");
  ASSERT_EQ(pull.status, 0) << pull.err;
  EXPECT_THAT(pull.out, EndsWith("  [3/3] theme.json ✓\n✓ Pull complete.\n"));
  EXPECT_EQ(testkit::readFile(dir / "other/copy/assets/pattern.png"), image);
  EXPECT_EQ(testkit::readFile(dir / "other/copy/sections/header.liquid"), "<header>{{ shop.name }}</header>");

  auto list = quorva({"theme", "list"});
  ASSERT_EQ(list.status, 0) << list.err;
  EXPECT_THAT(list.out, HasSubstr("7e7e7e7e  Wren Local [live]  live"));
}

TEST_F(ThemeSyncE2E, PushJsonWithAFailureExitsOneWithoutAnErrorLine) {
  testkit::writeFile(dir / "work/a.liquid", "a");
  // Every file upload to this store answers 500 with body "boom".
  platform.injectFault("PUT", "/api/developer/stores/" + store.id + "/files", {.status = 500, .body = "boom"});
  auto r = quorva({"theme", "push", "--json"});
  EXPECT_EQ(r.status, 1);
  // With --json the progress lines still go to stdout, followed by the JSON summary; stderr stays
  // empty and only the exit status reports the failure.
  EXPECT_EQ(r.out, "Pushing 1 files to dev store...\n  ✗ a.liquid: upload failed (500): boom\n"
                   "{\"files\":1,\"errors\":1,\"success\":false}\n");
  EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace quorva
