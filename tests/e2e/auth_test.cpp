// auth login, whoami and logout as a user runs them: the built binary, a
// cleared environment, a temporary HOME, the fake platform, and a stand-in
// `xdg-open` on PATH that plays the browser.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "e2e_fixture.h"

namespace quorva {
namespace {

namespace fs = std::filesystem;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using Args = std::vector<std::string>;

// Opens the authorisation page, follows its Authorize link as a browser's
// top-level navigation would, and writes what the callback answered.
constexpr const char* kBrowser = R"py(#!/usr/bin/python3
import html, re, sys, urllib.request
url = sys.argv[1]
with open(RESULT, "w") as out:
    out.write(url + "\n")
    try:
        page = urllib.request.urlopen(url, timeout=30).read().decode()
        link = html.unescape(re.search(r'href="(http://127\.0\.0\.1:\d+/callback\?token=[^"]*)"', page).group(1))
        request = urllib.request.Request(link, headers={
            "Sec-Fetch-Site": "cross-site", "Sec-Fetch-Mode": "navigate",
            "Sec-Fetch-Dest": "document", "Sec-Fetch-User": "?1"})
        answer = urllib.request.urlopen(request, timeout=30)
        out.write(str(answer.status) + "\n" + answer.headers.get("Content-Type") + "\n" + answer.read().decode())
    except Exception as error:
        out.write("error " + repr(error))
)py";

class AuthE2E : public testkit::BinaryTest {
 protected:
  void SetUp() override {
    std::string script = kBrowser;
    script.replace(script.find("RESULT"), 6, "\"" + (dir / "browser.out").string() + "\"");
    testkit::writeFile(dir / "bin/xdg-open", script);
    fs::permissions(dir / "bin/xdg-open", fs::perms(0755));
    platform.acceptToken("e2e-token");
    platform.start();
  }
  // Without QUORVA_API_URL unless the test gives it: after a login the
  // platform is found through the address the login saved.
  testkit::RunResult quorva(const Args& args, testkit::Env env = {}) const {
    env["PATH"] = (dir / "bin").string();
    return testkit::runBinary(args, testkit::binaryEnv(dir.path(), nullptr, std::move(env)), work());
  }
  fs::path configPath() const { return home() / ".quorva/config.json"; }
};

TEST_F(AuthE2E, LoginThroughTheBrowserThenWhoamiThenLogout) {
  auto r = quorva({"auth", "login", "--api-url", platform.url()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::smatch code;
  ASSERT_TRUE(std::regex_search(r.out, code, std::regex("\033\\[1;36m([A-HJ-NP-Z2-9]{4}-[A-HJ-NP-Z2-9]{4})\033\\[0m")))
      << r.out;
  EXPECT_THAT(r.out, HasSubstr("  Waiting for authorization...\n\n  \033[1;32m✓\033[0m Logged in as \033[1mAda "
                               "Lovelace\033[0m (ada@example.com)\n    Config saved to ~/.quorva/config.json\n\n"));
  EXPECT_THAT(r.out, Not(HasSubstr("e2e-token")));

  // What the stand-in browser saw: our URL, then the success page.
  std::string seen = testkit::readFile(dir / "browser.out");
  EXPECT_THAT(seen, testing::StartsWith(platform.url() + "/auth/cli/callback?port="));
  EXPECT_THAT(seen, testing::ContainsRegex("&code=" + code[1].str() + "&state=[0-9a-f]{32}\n200\ntext/html\n<!DOCTYPE html>"));
  EXPECT_THAT(seen, HasSubstr("You're logged in!"));

  struct stat st {};
  ASSERT_EQ(stat(configPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat((dir / "home/.quorva").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_THAT(testkit::readFile(configPath()), HasSubstr("\"api_url\": \"" + platform.url() + "\""));

  r = quorva({"auth", "whoami"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Logged in as Ada Lovelace (ada@example.com)\n  API: " + platform.url() + "\n  Developer: " +
                       fake::Identity{}.id + "\n");

  // A second login finds the stored token still valid.
  r = quorva({"auth", "login"});
  EXPECT_EQ(r.out, "Already logged in as Ada Lovelace (ada@example.com)\n");

  for (int i = 0; i < 2; ++i) {
    r = quorva({"auth", "logout"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "✓ Logged out\n");
  }
  EXPECT_FALSE(fs::exists(configPath()));
  r = quorva({"auth", "whoami"});
  EXPECT_EQ(r.out, "Not logged in. Run: quorva auth login\n");
}

TEST_F(AuthE2E, WhoamiWithTheEnvironmentOnly) {
  auto r = quorva({"auth", "whoami"},
                  {{"QUORVA_TOKEN", "e2e-token"}, {"QUORVA_API_URL", platform.url()}, {"QUORVA_STORE", "s-1"}});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Logged in as Ada Lovelace (ada@example.com)\n  API: " + platform.url() + "\n  Developer: " +
                       fake::Identity{}.id + "\n  Active store: s-1\n");
  EXPECT_EQ(platform.count("GET", "/api/dashboard/me"), 1u);
  EXPECT_FALSE(fs::exists(configPath()));
}

TEST_F(AuthE2E, BrokenCredentialsFileFailsWhoami) {
  testkit::writeFile(configPath(), "");
  auto r = quorva({"auth", "whoami"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("parse config: "));
  EXPECT_THAT(r.err, EndsWith("\n"));
}

}  // namespace
}  // namespace quorva
