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

// Each test begins with the browser script installed as dir/bin/xdg-open and the platform started,
// accepting "e2e-token". Its own quorva() hides the base class's version, so runs carry no
// platform address unless the test passes one.
class AuthE2E : public testkit::BinaryTest {
 protected:
  void SetUp() override {
    std::string script = kBrowser;
    // Swaps the first "RESULT" (6 characters) for a quoted Python string holding dir/browser.out.
    // The file's presence later shows that the binary launched a browser.
    script.replace(script.find("RESULT"), 6, "\"" + (dir / "browser.out").string() + "\"");
    testkit::writeFile(dir / "bin/xdg-open", script);
    fs::permissions(dir / "bin/xdg-open", fs::perms(0755));
    platform.acceptToken("e2e-token");
    platform.start();
  }
  // Without QUORVA_API_URL unless the test gives it: after a login the
  // platform is found through the address the login saved.
  testkit::RunResult quorva(const Args& args, testkit::Env env = {}) const {
    // PATH holds only dir/bin, so the only xdg-open the binary can find is the script.
    env["PATH"] = (dir / "bin").string();
    // With nullptr as the platform, binaryEnv adds no QUORVA_API_URL. A QUORVA_API_URL the test
    // passes in env still wins.
    return testkit::runBinary(args, testkit::binaryEnv(dir.path(), nullptr, std::move(env)), work());
  }
  fs::path configPath() const { return home() / ".quorva/config.json"; }
};

TEST_F(AuthE2E, LoginThroughTheBrowserThenWhoamiThenLogout) {
  // The address comes on the command line because the environment carries none, and the login is
  // expected to save it.
  auto r = quorva({"auth", "login", "--api-url", platform.url()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // Into a pipe: the dialogue's text without its escape sequences.
  std::smatch code;
  // The code sits alone on a line indented four spaces: two groups of four characters from A-H,
  // J-N, P-Z and 2-9, joined by a hyphen. code[1] is checked again in the browser's URL.
  ASSERT_TRUE(std::regex_search(r.out, code, std::regex("\n    ([A-HJ-NP-Z2-9]{4}-[A-HJ-NP-Z2-9]{4})\n"))) << r.out;
  EXPECT_THAT(r.out, testing::StartsWith("\n  Quorva CLI Login\n\n  Your verification code:\n"));
  EXPECT_THAT(r.out, HasSubstr("  then click Authorize.\n"));
  EXPECT_THAT(r.out, HasSubstr("  Waiting for authorization...\n\n  ✓ Logged in as Ada "
                               "Lovelace (ada@example.com)\n    Config saved to ~/.quorva/config.json\n\n"));
  // Output is a pipe here, so no escape character may appear.
  EXPECT_THAT(r.out, Not(HasSubstr("\033")));
  EXPECT_THAT(r.out, Not(HasSubstr("e2e-token")));

  // What the stand-in browser saw: our URL, then the success page.
  std::string seen = testkit::readFile(dir / "browser.out");
  // The first line of browser.out is the URL handed to xdg-open.
  EXPECT_THAT(seen, testing::StartsWith(platform.url() + "/auth/cli/callback?port="));
  // The code shown must appear in that URL next to a 32-hex-digit state, and the callback must
  // have answered 200 text/html with a full page.
  EXPECT_THAT(seen, testing::ContainsRegex("&code=" + code[1].str() + "&state=[0-9a-f]{32}\n200\ntext/html\n<!DOCTYPE html>"));
  EXPECT_THAT(seen, HasSubstr("You're logged in!"));

  struct stat st {};
  ASSERT_EQ(stat(configPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat((dir / "home/.quorva").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // The saved api_url is what lets the following runs reach the platform with no address in their
  // environment.
  EXPECT_THAT(testkit::readFile(configPath()), HasSubstr("\"api_url\": \"" + platform.url() + "\""));

  r = quorva({"auth", "whoami"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Logged in as Ada Lovelace (ada@example.com)\n  API: " + platform.url() + "\n  Developer: " +
                       fake::Identity{}.id + "\n");

  // A second login finds the stored token still valid.
  r = quorva({"auth", "login"});
  // The message alone shows that the saved token was checked and kept; the exit status is not
  // asserted.
  EXPECT_EQ(r.out, "Already logged in as Ada Lovelace (ada@example.com)\n");

  // On the second pass no credentials file is left, yet logout still exits 0 with the same
  // message.
  for (int i = 0; i < 2; ++i) {
    r = quorva({"auth", "logout"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "✓ Logged out\n");
  }
  EXPECT_FALSE(fs::exists(configPath()));
  r = quorva({"auth", "whoami"});
  EXPECT_EQ(r.out, "Not logged in. Run: quorva auth login\n");
}

// At a terminal the dialogue is emphasised, unless NO_COLOR (set to anything
// but nothing) asks for none.
TEST_F(AuthE2E, LoginAtATerminalIsColouredUnlessNoColor) {
  struct Case {
    std::string name;
    testkit::Env extra;
    bool coloured;
  };
  for (const Case& c : std::vector<Case>{
           {"a terminal", {}, true},
           {"NO_COLOR=1", {{"NO_COLOR", "1"}}, false},
           {"NO_COLOR empty", {{"NO_COLOR", ""}}, true},
       }) {
    SCOPED_TRACE(c.name);
    // Each case starts logged out; otherwise the login would only report the account as already
    // logged in.
    fs::remove(configPath());
    testkit::Env env = c.extra;
    // TerminalProcess bypasses the fixture's quorva(), so PATH to the browser script is set here
    // by hand.
    env["PATH"] = (dir / "bin").string();
    testkit::TerminalProcess login(testkit::binaryPath(), {"auth", "login", "--api-url", platform.url()},
                                   testkit::binaryEnv(dir.path(), nullptr, env), work());
    ASSERT_TRUE(login.waitForOut("Config saved to ~/.quorva/config.json")) << login.out();
    ASSERT_EQ(login.wait(), 0) << login.out();
    const std::string out = login.out();
    if (c.coloured) {
      // At a terminal the lines end in \r\n, so the expectations spell that out.
      EXPECT_THAT(out, HasSubstr("  \033[1mQuorva CLI Login\033[0m\r\n"));
      // The code's line opens in bold cyan; the code itself is not matched.
      EXPECT_THAT(out, HasSubstr("\r\n    \033[1;36m"));
      EXPECT_THAT(out, HasSubstr("  then click \033[1mAuthorize\033[0m.\r\n"));
      EXPECT_THAT(out, HasSubstr("  \033[1;32m✓\033[0m Logged in as \033[1mAda Lovelace\033[0m (ada@example.com)"));
    } else {
      EXPECT_THAT(out, HasSubstr("  Quorva CLI Login\r\n"));
      EXPECT_THAT(out, Not(HasSubstr("\033")));
    }
  }
}

// For CI: a token on standard input, saved only once the platform accepts it.
TEST_F(AuthE2E, LoginWithATokenFromStandardInput) {
  const testkit::Env env = testkit::binaryEnv(dir.path(), nullptr, {{"PATH", (dir / "bin").string()}});
  const Args args{"auth", "login", "--with-token", "--api-url", platform.url()};
  // A token the platform rejects exits 1 and leaves no credentials file.
  auto r = testkit::runBinary(args, env, work(), "not-a-token\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, EndsWith("\ninvalid or missing token\n"));
  EXPECT_FALSE(fs::exists(configPath()));

  r = testkit::runBinary(args, env, work(), "");
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, EndsWith("\nno token on standard input\n"));

  // Surrounding spaces and the newline are stripped: "  e2e-token \n" is saved as e2e-token, as
  // the next lines check.
  r = testkit::runBinary(args, env, work(), "  e2e-token \n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "✓ Logged in as Ada Lovelace (ada@example.com)\n");
  EXPECT_EQ(r.err, "");
  const std::string saved = testkit::readFile(configPath());
  EXPECT_THAT(saved, HasSubstr("\"token\": \"e2e-token\""));
  EXPECT_THAT(saved, HasSubstr("\"email\": \"ada@example.com\""));
  EXPECT_FALSE(fs::exists(dir / "browser.out"));  // no browser was started
  EXPECT_EQ(quorva({"auth", "whoami"}).out.rfind("Logged in as Ada Lovelace (ada@example.com)\n", 0), 0u);
}

// Over SSH: no browser starts; the address the user's browser could not load
// is pasted, checked as the loopback callback is, and the login completes.
TEST_F(AuthE2E, LoginWithoutABrowserTakesThePastedCallback) {
  // A Process whose standard input is a pipe, so writeInput can paste the callback as the user
  // would.
  testkit::Process login(testkit::binaryPath(), {"auth", "login", "--no-browser", "--api-url", platform.url()},
                         testkit::binaryEnv(dir.path(), nullptr, {{"PATH", (dir / "bin").string()}}), work());
  ASSERT_TRUE(login.waitForOut("  Waiting for authorization...")) << login.out() << login.err();
  std::smatch found;
  const std::string out = login.out();
  // Group 1 is the whole printed URL, group 2 the loopback port, and group 3 the state the paste
  // must carry back.
  ASSERT_TRUE(std::regex_search(out, found, std::regex("\n  (http://\\S+/auth/cli/callback\\?port=(\\d+)&code=\\S+&state=([0-9a-f]{32}))\n")))
      << out;
  const std::string port = found[2], state = found[3];
  EXPECT_THAT(out, HasSubstr("http://127.0.0.1:" + port + "/callback. If it cannot load"));

  const std::string callback = "http://127.0.0.1:" + port + "/callback?token=e2e-token&state=";
  // A well-formed callback with the wrong state is refused on stderr, and the login keeps reading
  // instead of exiting.
  login.writeInput(callback + "0123456789abcdef0123456789abcdef\n");
  ASSERT_TRUE(login.waitForErr("✗ invalid state")) << login.err();
  login.writeInput("\n" + callback + state + "\n");
  ASSERT_EQ(login.wait(), 0) << login.out() << login.err();
  EXPECT_THAT(login.out(), HasSubstr("  ✓ Logged in as Ada Lovelace (ada@example.com)\n"));
  EXPECT_THAT(testkit::readFile(configPath()), HasSubstr("\"token\": \"e2e-token\""));
  EXPECT_FALSE(fs::exists(dir / "browser.out"));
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
  // An empty credentials file cannot be parsed, so whoami fails with the parser's error rather
  // than reporting that no one is logged in.
  testkit::writeFile(configPath(), "");
  auto r = quorva({"auth", "whoami"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("parse config: "));
  EXPECT_THAT(r.err, EndsWith("\n"));
}

}  // namespace
}  // namespace quorva
