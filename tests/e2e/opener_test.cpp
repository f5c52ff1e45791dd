// A URL opener that fails, as xdg-open does on a machine without a desktop
// (it exits with status 3), is noticed by every command that opens a page:
// each then shows the URL it could not open. Once the failure went unseen and
// auth login waited five minutes for a browser that never opened.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include "e2e_fixture.h"

namespace quorva {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;

class FailingOpenerE2E : public testkit::BinaryTest {
 protected:
  void SetUp() override {
    testkit::writeFile(dir / "bin/xdg-open", "#!/bin/sh\nexit 3\n");
    fs::permissions(dir / "bin/xdg-open", fs::perms(0755));
    store = startLoggedInToOneStore();
  }
  testkit::Env withOpener() const { return env({{"PATH", (dir / "bin").string() + ":/usr/bin:/bin"}}); }

  fake::Store store;
};

TEST_F(FailingOpenerE2E, AuthLoginShowsTheURLToVisit) {
  platform.acceptToken("other");
  writeCredentials("{}");
  testkit::Process login(testkit::binaryPath(), {"auth", "login"}, withOpener(), work());
  ASSERT_TRUE(login.waitForOut("  Waiting for authorization...", 30s)) << login.out() << login.err();
  const std::string out = login.out();
  std::smatch shown;
  ASSERT_TRUE(std::regex_search(out, shown, std::regex("\n  Could not open browser\\. Visit:\n  (\\S+)\n\n  Waiting")))
      << out;
  EXPECT_EQ(shown[1].str().rfind(platform.url() + "/auth/cli/callback?port=", 0), 0u) << shown[1];
}

TEST_F(FailingOpenerE2E, StoreOpenAndThemeOpenNameTheURL) {
  const std::string url = "https://demo.quorva.store";
  for (const auto& args : std::vector<std::vector<std::string>>{{"store", "open"}, {"theme", "open"}}) {
    SCOPED_TRACE(args[0]);
    auto r = testkit::runBinary(args, withOpener(), work());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Opening " + url + "...\n");
    EXPECT_THAT(r.err, HasSubstr("could not open " + url + ": xdg-open exited with status 3\n"));
  }
}

TEST_F(FailingOpenerE2E, ThemeDevShowsTheURLAndGoesOn) {
  testkit::writeCleanTheme(dir / "theme");
  const int port = testkit::freePort();
  testkit::Process dev(testkit::binaryPath(), {"theme", "dev", "--port", std::to_string(port)}, withOpener(),
                       dir / "theme");
  const std::string local = "http://127.0.0.1:" + std::to_string(port);
  ASSERT_TRUE(dev.waitForErr("  ✗ Could not open the browser: xdg-open exited with status 3\n    Visit: " + local + "\n"))
      << dev.out() << dev.err();
  EXPECT_TRUE(testkit::syncsAChange(dev, dir / "theme/assets/probe.css")) << dev.out() << dev.err();
}

}  // namespace
}  // namespace quorva
