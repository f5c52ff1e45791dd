// The browser login (callback server, code, the command end to end), whoami and logout.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cmd/browser.h"
#include "fake_platform/fake_platform.h"
#include "httpd/login_server.h"
#include "testkit/testkit.h"

namespace quorva::cmd {
namespace {

namespace fs = std::filesystem;
using httpd::generateCode;
using httpd::LoginServer;
using httpd::originOf;
using httpd::successPage;
using ::testing::HasSubstr;
using ::testing::Not;

// Requests over a raw socket, so tests control every header a browser (or a
// hostile page) would send.
using Reply = test::RawReply;  // status 0: nothing listens
using Headers = std::vector<std::pair<std::string, std::string>>;

// Builds the HTTP/1.1 request text by hand. With withHost false the caller supplies its own Host,
// or none at all. A failed connect returns a default reply with status 0, which tests read as
// "nothing listens".
Reply request(int port, const std::string& method, const std::string& target, Headers headers = {},
              bool withHost = true) {
  int fd = test::connectLoopback(port);
  if (fd < 0) return {};
  std::string text = method + " " + target + " HTTP/1.1\r\n";
  if (withHost) text += "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  for (const auto& [k, v] : headers) text += k + ": " + v + "\r\n";
  // Methods other than GET, HEAD and OPTIONS get an explicit zero Content-Length, so the server
  // does not wait for a body that never comes.
  if (method != "GET" && method != "HEAD" && method != "OPTIONS") text += "Content-Length: 0\r\n";
  text += "Connection: close\r\n\r\n";
  // Connection: close asks for one reply and then the end of the connection. The ten-second limit
  // stops a server that never answers from hanging the test.
  const std::string raw = test::exchange(fd, text, std::chrono::seconds(10));
  ::close(fd);
  return test::parseReply(raw);
}

Reply get(int port, const std::string& target, Headers headers = {}) {
  return request(port, "GET", target, std::move(headers));
}

// What a browser sends when the platform's page redirects it to the callback.
const Headers kNavigation = {{"Sec-Fetch-Site", "cross-site"},
                             {"Sec-Fetch-Mode", "navigate"},
                             {"Sec-Fetch-Dest", "document"},
                             {"Sec-Fetch-User", "?1"},
                             {"Referer", "https://api.quorva.dev/"}};

// ---- verification code ----

TEST(GenerateCode, FormatAndAlphabet) {
  const std::regex shape("^[A-HJ-NP-Z2-9]{4}-[A-HJ-NP-Z2-9]{4}$");
  std::set<char> seen;
  std::set<std::string> codes;
  // 2000 codes of 8 symbols each gives the 16000 draws mentioned below. Each symbol has a 1 in 32
  // chance per draw, so one never appearing is vanishingly unlikely. With 32^8 possible codes, the
  // limit of 1990 still allows a few repeats.
  for (int i = 0; i < 2000; ++i) {
    auto code = generateCode();
    ASSERT_TRUE(code) << code.error().message;
    ASSERT_TRUE(std::regex_match(*code, shape)) << *code;
    codes.insert(*code);
    for (char c : *code)
      if (c != '-') seen.insert(c);
  }
  // 16000 draws from 32 characters: every character shows up, and codes do not repeat.
  EXPECT_EQ(seen.size(), 32u);
  EXPECT_GT(codes.size(), 1990u);
}

// The origin keeps a lowercased scheme and host, plus the port unless it is the scheme's default
// (443 for https, 80 for http). Path, query, fragment and user info are dropped. Non-http schemes
// and "null" give an empty string.
TEST(OriginOf, AsABrowserWritesIt) {
  EXPECT_EQ(originOf("https://api.quorva.dev"), "https://api.quorva.dev");
  EXPECT_EQ(originOf("https://API.Quorva.dev:443/v1/"), "https://api.quorva.dev");
  EXPECT_EQ(originOf("http://localhost:4000"), "http://localhost:4000");
  EXPECT_EQ(originOf("http://localhost:80/x?y#z"), "http://localhost");
  EXPECT_EQ(originOf("http://user:pw@localhost:4000/"), "http://localhost:4000");
  EXPECT_EQ(originOf("ftp://x"), "");
  EXPECT_EQ(originOf("null"), "");
}

// ---- the callback server on its own ----

const std::string kState = "0123456789abcdef0123456789abcdef";

// A pasted callback address passes the checks the server makes of a callback.
TEST(TokenFromPastedCallback, ChecksAsTheServerDoes) {
  struct Case {
    std::string name, pasted, want, error;  // error empty: want is the token
  };
  // The callback address for port 4567, which is the port passed to every call below.
  const std::string ours = "http://127.0.0.1:4567/callback?";
  for (const Case& c : std::vector<Case>{
           {"the address as the browser shows it", ours + "token=qvt_abc&state=" + kState, "qvt_abc", ""},
           {"white space around it, state first", "  " + ours + "state=" + kState + "&token=qvt_abc \r", "qvt_abc", ""},
           {"localhost, escapes decoded", "http://localhost:4567/callback?token=a%2Bb+c%3D", "a+b c=", ""},
           {"without state, as the server takes it", ours + "token=t", "t", ""},
           {"the first of a repeated token", ours + "token=one&token=two", "one", ""},
           {"a fragment is not part of it", ours + "token=t#frag", "t", ""},
           {"another login's state", ours + "token=t&state=ffff", "", "invalid state"},
           {"no token", ours + "state=" + kState, "", "missing token"},
           {"an empty token", ours + "token=&state=" + kState, "", "missing token"},
           {"a line break in the token", ours + "token=a%0D%0AX-Evil:1", "", "invalid token"},
           {"another port", "http://127.0.0.1:4568/callback?token=t", "", "not this login's callback address"},
           {"another host", "http://evil.example:4567/callback?token=t", "", "not this login's callback address"},
           {"another path", "http://127.0.0.1:4567/callbackx?token=t", "", "not this login's callback address"},
           {"https", "https://127.0.0.1:4567/callback?token=t", "", "not this login's callback address"},
           {"just the token", "qvt_abc", "", "not this login's callback address"},
       }) {
    SCOPED_TRACE(c.name);
    auto r = httpd::tokenFromPastedCallback(c.pasted, 4567, kState);
    if (c.error.empty()) {
      ASSERT_TRUE(r) << r.error().message;
      EXPECT_EQ(*r, c.want);
    } else {
      ASSERT_FALSE(r) << *r;
      EXPECT_THAT(r.error().message, testing::StartsWith(c.error));
    }
  }
}

// Each test gets a server started for the platform's origin and kState. The server chooses its own
// port, and the test reads it back.
class CallbackServer : public testing::Test {
 protected:
  void SetUp() override {
    auto started = LoginServer::start("https://api.quorva.dev", kState);
    ASSERT_TRUE(started) << started.error().message;
    server = std::move(*started);
    port = server->port();
  }
  // The login is still waiting: a proper callback now delivers exactly its token.
  void expectStillWaiting() {
    // The callback carries no state, which the server accepts. Getting "good" back proves no
    // earlier request in the test took the single token slot.
    Reply ok = get(port, "/callback?token=good", kNavigation);
    EXPECT_EQ(ok.status, 200);
    auto token = server->wait(std::chrono::seconds(30));
    ASSERT_TRUE(token) << token.error().message;
    EXPECT_EQ(*token, "good");
  }
  std::unique_ptr<LoginServer> server;
  int port = 0;
};

// A browser that hangs up mid-answer must not end the login with SIGPIPE: the
// serving threads block it (and see EPIPE), while the caller's mask stays as it was.
TEST_F(CallbackServer, ServingThreadsBlockSigpipeAndTheCallerDoesNot) {
  // Reads the hexadecimal SigBlk mask from a Linux /proc status file. Bit SIGPIPE−1 set means the
  // thread blocks SIGPIPE; a missing SigBlk line counts as not blocking.
  auto blocksSigpipe = [](const std::filesystem::path& status) {
    std::string text = testkit::readFile(status);
    auto at = text.find("SigBlk:");
    if (at == std::string::npos) return false;
    unsigned long long mask = std::stoull(text.substr(at + 7), nullptr, 16);
    return (mask & (1ull << (SIGPIPE - 1))) != 0;
  };
  // /proc/thread-self is the calling thread, so this checks the test thread's own mask.
  const auto self = std::filesystem::path("/proc/thread-self/status");
  EXPECT_FALSE(blocksSigpipe(self));
  get(port, "/elsewhere", kNavigation);  // the worker pool exists once a request was served
  int blocking = 0;
  // Scans every thread of this process and counts those that block SIGPIPE.
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    if (blocksSigpipe(task.path() / "status")) ++blocking;
  }
  EXPECT_GE(blocking, 2);  // the serving thread and its workers
}

TEST_F(CallbackServer, RedirectFromThePlatformDeliversTheToken) {
  EXPECT_GT(port, 0);
  // Only the first token counts, and it is percent-decoded, so %2F becomes "/". The code parameter
  // and the second token are ignored.
  Reply page = get(port, "/callback?token=tok%2Fen&code=IGNORED&token=second", kNavigation);
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.headers["content-type"], "text/html");
  EXPECT_EQ(page.body, successPage());
  // no-store keeps the page out of caches, and no-referrer stops the callback address, token
  // included, from being sent as a Referer by the next page.
  EXPECT_EQ(page.headers["cache-control"], "no-store");
  EXPECT_EQ(page.headers["referrer-policy"], "no-referrer");
  auto token = server->wait(std::chrono::seconds(30));
  ASSERT_TRUE(token);
  EXPECT_EQ(*token, "tok/en");  // decoded, first value only
}

TEST_F(CallbackServer, PlainRequestWithoutBrowserHeadersIsAccepted) {
  // Older browsers send no Sec-Fetch headers; "localhost" is the same loopback server.
  Reply page = request(port, "GET", "/callback?token=abc", {{"Host", "LOCALHOST:" + std::to_string(port)}}, false);
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(*server->wait(std::chrono::seconds(30)), "abc");
}

TEST_F(CallbackServer, PlatformOriginIsAccepted) {
  // An Origin equal to the platform's origin is the one foreign origin the server allows.
  Headers h = kNavigation;
  h.emplace_back("Origin", "https://api.quorva.dev");
  EXPECT_EQ(get(port, "/callback?token=abc", h).status, 200);
  EXPECT_EQ(*server->wait(std::chrono::seconds(30)), "abc");
}

TEST(CallbackServerOrigin, AnOpaqueOriginNeverMatchesAnUnusableBaseURL) {
  // A file URL has no http origin, so the server expects an empty origin. An Origin of "null" must
  // still be refused rather than counted as a match.
  auto started = LoginServer::start(originOf("file:///not-http"), kState);
  ASSERT_TRUE(started);
  int port = (*started)->port();
  EXPECT_EQ(get(port, "/callback?token=x", {{"Origin", "null"}}).status, 403);
}

// Anything that found the port could end a login in progress with an empty
// token, or plant its own token: neither may end this login.
TEST_F(CallbackServer, CallbacksWithoutATokenOrWithAnotherStateAreRefusedAndTheLoginGoesOn) {
  // An empty first token is refused even when a second token follows, because only the first is
  // read. States that are wrong, empty, one character too long or one too short all fail, so the
  // state must match exactly.
  Reply r = get(port, "/callback?token=", kNavigation);
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body, "Missing token");
  Reply twice = get(port, "/callback?token=&token=planted", kNavigation);
  EXPECT_EQ(twice.status, 400);
  Reply missing = get(port, "/callback", kNavigation);
  EXPECT_EQ(missing.status, 400);
  EXPECT_EQ(missing.body, "Missing token");
  for (const std::string& state : {std::string("wrong"), std::string(), kState + "0", kState.substr(1)}) {
    SCOPED_TRACE(state);
    Reply planted = get(port, "/callback?token=planted&state=" + state, kNavigation);
    EXPECT_EQ(planted.status, 400);
    EXPECT_EQ(planted.body, "Invalid state\n");
  }
  // After all the refused requests the wait still times out, so none of them ended the login.
  auto early = server->wait(std::chrono::milliseconds(200));
  ASSERT_FALSE(early);
  EXPECT_EQ(early.error().kind, ErrorKind::timeout);

  Reply ok = get(port, "/callback?token=good&state=" + kState, kNavigation);
  EXPECT_EQ(ok.status, 200);
  auto token = server->wait(std::chrono::seconds(30));
  ASSERT_TRUE(token) << token.error().message;
  EXPECT_EQ(*token, "good");
}

TEST_F(CallbackServer, OtherPathsAre404AndDoNotEndTheLogin) {
  // Only the exact path /callback is served. A trailing slash, a longer name or different case
  // gets the plain 404 body.
  for (const char* path : {"/", "/favicon.ico", "/callback/", "/callbackx?token=x", "/Callback?token=x"}) {
    Reply r = get(port, path, kNavigation);
    EXPECT_EQ(r.status, 404) << path;
    EXPECT_EQ(r.body, "404 page not found\n") << path;
  }
  // An unknown path gets 404 whatever the method; the 405 answers in the table below apply only to
  // /callback.
  EXPECT_EQ(request(port, "POST", "/other?token=x").status, 404);
  expectStillWaiting();
}

// One refused request: why it is refused, its method and headers, whether request() adds the real
// Host, and the expected status.
struct Forged {
  const char* why;
  std::string method;
  Headers headers;
  bool withHost;
  int status;
};

TEST_F(CallbackServer, RequestsThatAreNotThePlatformRedirectAreRefused) {
  const std::string hostPort = std::to_string(port);
  // Any method other than GET gets 405. A Host naming another name or port, or no Host at all,
  // gets 403. So does a foreign or "null" Origin, a cors or no-cors fetch mode, or a destination
  // other than document.
  const std::vector<Forged> forged = {
      {"form post from another site", "POST", kNavigation, true, 405},
      {"put", "PUT", {}, true, 405},
      {"preflight", "OPTIONS", {{"Origin", "https://evil.example"}}, true, 405},
      {"head", "HEAD", {}, true, 405},
      {"dns rebinding host", "GET", {{"Host", "evil.example:" + hostPort}}, false, 403},
      {"wrong port in host", "GET", {{"Host", "127.0.0.1:1"}}, false, 403},
      {"no host", "GET", {}, false, 403},
      {"script fetch with cors", "GET", {{"Origin", "https://evil.example"}, {"Sec-Fetch-Mode", "cors"}}, true, 403},
      {"foreign origin on a navigation", "GET",
       {{"Origin", "https://evil.example"}, {"Sec-Fetch-Mode", "navigate"}, {"Sec-Fetch-Dest", "document"}}, true, 403},
      {"opaque origin", "GET", {{"Origin", "null"}}, true, 403},
      {"image tag", "GET", {{"Sec-Fetch-Mode", "no-cors"}, {"Sec-Fetch-Dest", "image"}}, true, 403},
      {"hidden frame", "GET", {{"Sec-Fetch-Mode", "navigate"}, {"Sec-Fetch-Dest", "iframe"}}, true, 403},
      {"no-cors fetch", "GET", {{"Sec-Fetch-Mode", "no-cors"}, {"Sec-Fetch-Dest", "empty"}}, true, 403},
  };
  for (const auto& f : forged) {
    Reply r = request(port, f.method, "/callback?token=forged", f.headers, f.withHost);
    EXPECT_EQ(r.status, f.status) << f.why;
    // Whatever the status, the body must never be the success page.
    EXPECT_THAT(r.body, Not(HasSubstr("logged in"))) << f.why;
  }
  // A token that would break the Authorization header is refused as well.
  EXPECT_EQ(get(port, "/callback?token=a%0D%0AX-Evil:%201", kNavigation).status, 400);
  // None of them reached the waiting command.
  expectStillWaiting();
}

TEST_F(CallbackServer, LaterTokenAfterTheFirstIsTakenStillGetsAnAnswer) {
  // The first callback fills the slot, and wait empties it. A second callback is then still
  // answered 200 rather than left hanging.
  EXPECT_EQ(get(port, "/callback?token=first", kNavigation).status, 200);
  EXPECT_EQ(*server->wait(std::chrono::seconds(30)), "first");
  EXPECT_EQ(get(port, "/callback?token=second", kNavigation).status, 200);
}

TEST_F(CallbackServer, WaitTimesOut) {
  // 50 ms without a callback ends in an error of kind timeout, not an empty token.
  auto token = server->wait(std::chrono::milliseconds(50));
  ASSERT_FALSE(token);
  EXPECT_EQ(token.error().kind, ErrorKind::timeout);
}

TEST_F(CallbackServer, ShutdownClosesThePortEvenWithAHandlerWaitingForRoom) {
  // The slot holds "one" and nothing waits for it, so the next handler blocks until there is room.
  // That is the case shutdown must handle.
  EXPECT_EQ(get(port, "/callback?token=one", kNavigation).status, 200);
  // The token slot is full and nobody takes it: this handler waits for room.
  std::thread blocked([&] { (void)get(port, "/callback?token=two", kNavigation); });
  // Shutdown has two seconds to close the port even with a blocked handler. join returning shows
  // the handler was released.
  server->shutdown(std::chrono::seconds(2));
  blocked.join();
  EXPECT_EQ(get(port, "/callback?token=three").status, 0);  // connection refused
}

TEST(CallbackServerLifetime, DestroyingAFreshServerStopsIt) {
  // Shutting down right after start must not hang, even before serving began.
  for (int i = 0; i < 20; ++i) {
    // Each started server is destroyed at the end of its iteration, straight after start. Twenty
    // quick cycles must finish without hanging.
    auto started = LoginServer::start("http://localhost:4000", kState);
    ASSERT_TRUE(started);
  }
}

// ---- openBrowser's launcher ----

bool hasZombieChildren() {
  // Scans /proc for processes whose parent is this test and whose state is Z.
  const std::string self = std::to_string(getpid());
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::string name = entry.path().filename();
    if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
    std::string stat;
    try {
      // A process can exit between the directory listing and this read, and then the read throws;
      // such entries are skipped.
      stat = testkit::readFile(entry.path() / "stat");
    } catch (...) {
      continue;
    }
    // pid (comm) state ppid ...
    auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    std::string state, ppid;
    rest >> state >> ppid;
    if (ppid == self && state == "Z") return true;
  }
  return false;
}

TEST(StartDetached, StartsWithoutWaitingAndLeavesNoZombie) {
  testkit::TempDir dir;
  fs::path marker = dir / "opened";
  // touch runs detached. The loop waits until the marker exists and no zombie child is left, so
  // the launcher must not leave its child unreaped.
  ASSERT_TRUE(startDetached("touch", marker.string()));
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while ((!fs::exists(marker) || hasZombieChildren()) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(fs::exists(marker));
  EXPECT_FALSE(hasZombieChildren());
}

TEST(StartDetached, ArgumentIsPassedAsOneWordWithoutAShell) {
  testkit::TempDir dir;
  // The name holds a space and a semicolon. A shell would split it and run a second touch,
  // creating "injected". Passed as one argument, it names a single file instead.
  fs::path odd = dir / "a b;touch injected";
  ASSERT_TRUE(startDetached("touch", odd.string()));
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!fs::exists(odd) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(fs::exists(odd));
  EXPECT_FALSE(fs::exists(dir / "injected"));
}

// A token handed to quorva must not reach the browser or anything it runs.
TEST(StartDetached, OurVariablesStayBehind) {
  testkit::TempDir dir;
  const fs::path script = dir / "dump-env";
  // The script writes to a .tmp file and then renames it into place, so the polling loop never
  // reads a half-written environment.
  testkit::writeFile(script, "#!/bin/sh\nenv > \"$1.tmp\" && mv \"$1.tmp\" \"$1\"\n");
  fs::permissions(script, fs::perms(0755));
  ::setenv("QUORVA_TOKEN", "qvt_secret", 1);
  ::setenv("QUORVA_API_URL", "http://127.0.0.1:1", 1);
  // The variables are set only around the start and removed straight after. The child must see
  // neither the QUORVA_ names nor the token value, while PATH still comes through.
  auto started = startDetached(script.string(), (dir / "env").string());
  ::unsetenv("QUORVA_TOKEN");
  ::unsetenv("QUORVA_API_URL");
  ASSERT_TRUE(started) << started.error().message;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!fs::exists(dir / "env") && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const std::string env = testkit::readFile(dir / "env");
  EXPECT_THAT(env, Not(HasSubstr("QUORVA_")));
  EXPECT_THAT(env, Not(HasSubstr("qvt_secret")));
  EXPECT_THAT(env, HasSubstr("PATH="));
}

TEST(StartDetached, MissingProgramIsReported) {
  // The error names the program that could not be started.
  auto r = startDetached("quorva-no-such-opener", "https://example.com");
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error().message, HasSubstr("quorva-no-such-opener"));
}

// The opener's verdict: an ending within the wait decides, one still running
// afterwards counts as opened (a browser it handed the page to keeps running).
TEST(StartWatchingBriefly, NoticesAnOpenerThatFails) {
  testkit::TempDir dir;
  struct Case {
    std::string name, script, wantError;  // wantError empty: success
  };
  // The opener's verdict depends on how it ends. Exit 0 succeeds, exit 3 reports the status, and
  // SIGKILL reports signal 9. A "sleep 3" is still running when the 1000 ms wait ends, so it
  // counts as opened.
  for (const Case& c : std::vector<Case>{
           {"ends well", "exit 0", ""},
           {"finds no browser", "exit 3", "exited with status 3"},
           {"killed", "kill -9 $$", "was ended by signal 9"},
           {"still running after the wait", "sleep 3", ""},
       }) {
    SCOPED_TRACE(c.name);
    const fs::path script = dir / "opener";
    testkit::writeFile(script, "#!/bin/sh\n" + c.script + "\n");
    fs::permissions(script, fs::perms(0755));
    const auto started = std::chrono::steady_clock::now();
    auto r = startWatchingBriefly(script.string(), "https://example.com", std::chrono::milliseconds(1000));
    // The ten-second bound is checked for every case, including the opener that outlives the wait.
    const auto took = std::chrono::steady_clock::now() - started;
    if (c.wantError.empty()) {
      EXPECT_TRUE(r) << r.error().message;
    } else {
      ASSERT_FALSE(r);
      // The message is the program path, a space, then the verdict, for example "<path> exited
      // with status 3".
      EXPECT_EQ(r.error().message, script.string() + " " + c.wantError);
    }
    EXPECT_LT(took, std::chrono::seconds(10));
  }
  auto missing = startWatchingBriefly("quorva-no-such-opener", "https://example.com", std::chrono::milliseconds(1000));
  ASSERT_FALSE(missing);
  EXPECT_THAT(missing.error().message, HasSubstr("quorva-no-such-opener"));
}


// ---- auth login, whoami, logout as commands ----

const std::string kDeveloperID = fake::Identity{}.id;

// Path of the saved login config under the test's home directory.
std::string configFile(const testkit::TestEnv& env) { return (env.home / ".quorva/config.json").string(); }

// Only the permission bits, so the mode checks compare exactly 0700 or 0600.
fs::perms modeOf(const fs::path& p) { return fs::status(p).permissions() & fs::perms::mask; }

class AuthCommands : public testing::Test {
 protected:
  // Only the fake is started here. Each test chooses which tokens it accepts and how the login is
  // handed out.
  void SetUp() override { platform.start(); }

  // Plays the browser: open the platform's authorisation page, check it is for
  // our port and code, and follow its Authorize link as a top-level navigation.
  void followAuthorizeLink(const std::string& url, Headers extra = {}) {
    static const std::regex shape(
        R"(^(http://127\.0\.0\.1:(\d+))/auth/cli/callback\?port=(\d+)&code=([A-Z2-9]{4}-[A-Z2-9]{4})&state=([0-9a-f]{32})$)");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(url, m, shape)) << url;
    ASSERT_EQ(m[1].str(), platform.url());
    callbackPort = std::stoi(m[3].str());
    code = m[4].str();
    // The page is fetched from the platform's own port, using only the path and query after its
    // base URL.
    Reply page = get(platform.port(), url.substr(platform.url().size()));
    ASSERT_EQ(page.status, 200) << page.body;
    EXPECT_THAT(page.body, HasSubstr(code));
    static const std::regex link(R"re(href="http://127\.0\.0\.1:(\d+)(/callback\?token=[^"]*)")re");
    std::smatch l;
    ASSERT_TRUE(std::regex_search(page.body, l, link)) << page.body;
    ASSERT_EQ(std::stoi(l[1].str()), callbackPort);
    // As a browser reads the attribute: the page escapes the "&" before the state.
    std::string target = std::regex_replace(l[2].str(), std::regex("&amp;"), "&");
    EXPECT_THAT(target, testing::EndsWith("&state=" + m[5].str()));
    Headers headers = kNavigation;
    headers.emplace_back("Referer", platform.url() + "/");
    for (auto& h : extra) headers.push_back(h);
    callbackReply = get(callbackPort, target, headers);
  }

  fake::FakePlatform platform;
  testkit::TestEnv env;
  int callbackPort = 0;
  std::string code;
  Reply callbackReply;
};

TEST_F(AuthCommands, LoginEndToEnd) {
  platform.acceptToken("s3cret-token");
  // Other paths are answered 404 and do not end the login; neither does a forged callback.
  env.onOpenBrowser = [&](const std::string& url) {
    static const std::regex portOf(R"(port=(\d+))");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(url, m, portOf));
    int port = std::stoi(m[1].str());
    Reply icon = get(port, "/favicon.ico");
    EXPECT_EQ(icon.status, 404);
    EXPECT_EQ(icon.body, "404 page not found\n");
    EXPECT_EQ(request(port, "POST", "/callback?token=forged", {{"Origin", "https://evil.example"}}).status, 405);
    followAuthorizeLink(url);
  };

  // With a terminal output set, the expected text below includes the bold and colour escape
  // sequences.
  env.terminalOut = true;  // the dialogue's emphasis is for a terminal
  auto r = env.run({"auth", "login", "--api-url", platform.url()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  ASSERT_EQ(env.openedURLs.size(), 1u);

  EXPECT_EQ(callbackReply.status, 200);
  EXPECT_EQ(callbackReply.headers["content-type"], "text/html");
  EXPECT_THAT(callbackReply.body, HasSubstr("<title>Quorva CLI — Authorized</title>"));
  EXPECT_THAT(callbackReply.body, HasSubstr("You're logged in!"));

  // The dialogue shows the verification code in bold cyan, which is the code the platform page
  // showed, and ends with the profile name and email fetched with the new token.
  EXPECT_EQ(r.out,
            "\n"
            "  \033[1mQuorva CLI Login\033[0m\n"
            "\n"
            "  Your verification code:\n"
            "\n"
            "    \033[1;36m" + code + "\033[0m\n"
            "\n"
            "  Confirm this code matches in your browser,\n"
            "  then click \033[1mAuthorize\033[0m.\n"
            "\n"
            "  Waiting for authorization..."
            "\n\n  \033[1;32m✓\033[0m Logged in as \033[1mAda Lovelace\033[0m (ada@example.com)\n"
            "    Config saved to ~/.quorva/config.json\n\n");

  // Two-space indent, fixed key order, no trailing newline. api_url is saved because it came from
  // --api-url, unlike the environment-variable case tested later.
  EXPECT_EQ(testkit::readFile(configFile(env)),
            "{\n"
            "  \"token\": \"s3cret-token\",\n"
            "  \"developer_id\": \"" + kDeveloperID + "\",\n"
            "  \"email\": \"ada@example.com\",\n"
            "  \"name\": \"Ada Lovelace\",\n"
            "  \"api_url\": \"" + platform.url() + "\"\n"
            "}");
  // The config directory is owner-only (0700) and the file owner read/write (0600).
  EXPECT_EQ(modeOf(env.home / ".quorva"), fs::perms(0700));
  EXPECT_EQ(modeOf(configFile(env)), fs::perms(0600));

  // Exactly one profile request, carrying the new token as a Bearer header. The token never
  // appears in the command's output.
  auto me = platform.requests("GET", "/api/dashboard/me");
  ASSERT_EQ(me.size(), 1u);
  EXPECT_EQ(me[0].header("Authorization"), "Bearer s3cret-token");
  EXPECT_THAT(r.out + r.err, Not(HasSubstr("s3cret-token")));

  // The server is gone once the login is over.
  EXPECT_EQ(get(callbackPort, "/callback?token=late").status, 0);

  // A later whoami uses the saved API URL.
  auto who = env.run({"auth", "whoami"});
  // No QUORVA_API_URL is set here, so whoami can reach the fake only through the api_url saved by
  // the login.
  EXPECT_EQ(who.out, "Logged in as Ada Lovelace (ada@example.com)\n  API: " + platform.url() +
                         "\n  Developer: " + kDeveloperID + "\n");
}

TEST_F(AuthCommands, AlreadyLoggedInOpensNoBrowser) {
  // The saved token is accepted, so login stops after checking it.
  platform.acceptToken("valid");
  const std::string saved = R"({"token": "valid", "api_url": ")" + platform.url() + R"("})";
  testkit::writeFile(configFile(env), saved);
  auto r = env.run({"auth", "login"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Already logged in as Ada Lovelace (ada@example.com)\n");
  EXPECT_TRUE(env.openedURLs.empty());
  // The file is not rewritten when nothing changes.
  EXPECT_EQ(testkit::readFile(configFile(env)), saved);
}

TEST_F(AuthCommands, RefusedStoredTokenStartsANewLoginKeepingTheActiveStore) {
  // The saved token "expired" is not accepted, so login starts a browser login, and the platform
  // hands out "fresh".
  platform.setLoginToken("fresh");
  platform.acceptToken("fresh");
  testkit::writeFile(configFile(env), R"({"token": "expired", "active_store": "store-1"})");
  env.env["QUORVA_API_URL"] = platform.url();
  env.onOpenBrowser = [&](const std::string& url) { followAuthorizeLink(url); };
  auto r = env.run({"auth", "login"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(env.openedURLs.size(), 1u);
  EXPECT_THAT(r.out, HasSubstr("Logged in as"));
  std::string file = testkit::readFile(configFile(env));
  EXPECT_THAT(file, HasSubstr(R"("token": "fresh")"));
  // The new token replaces the old one while active_store is carried over from the old file.
  EXPECT_THAT(file, HasSubstr(R"("active_store": "store-1")"));
  // The API URL came from the environment, not from this login: it stays out of the file.
  EXPECT_THAT(file, Not(HasSubstr("api_url")));
}

// A token-less callback used to end the login, and a planted token was taken as the user's.
TEST_F(AuthCommands, ForeignCallbacksAreRefusedAndTheRealOneStillLogsIn) {
  platform.acceptToken("fresh");
  platform.setLoginToken("fresh");
  env.env["QUORVA_API_URL"] = platform.url();
  Reply empty, planted;
  // Before the real link is followed, an empty token and a token with a wrong state reach the
  // callback port. Both get 400, and the login still ends with the token handed out by the
  // platform.
  env.onOpenBrowser = [&](const std::string& url) {
    static const std::regex portOf(R"(port=(\d+))");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(url, m, portOf));
    const int port = std::stoi(m[1].str());
    empty = get(port, "/callback?token=", kNavigation);
    planted = get(port, "/callback?token=attacker&state=guessed", kNavigation);
    followAuthorizeLink(url);
  };
  auto r = env.run({"auth", "login"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(empty.status, 400);
  EXPECT_EQ(empty.body, "Missing token");
  EXPECT_EQ(planted.status, 400);
  EXPECT_EQ(callbackReply.status, 200);
  EXPECT_THAT(testkit::readFile(configFile(env)), HasSubstr(R"("token": "fresh")"));
}

TEST_F(AuthCommands, ProfileFailureAfterTheTokenStillSavesIt) {
  // The platform hands out a token, but asking who it belongs to fails.
  platform.setLoginToken("handed-out");
  // The profile request fails with a plain-text body, so the reported error is the status and raw
  // text.
  platform.injectFault("GET", "/api/dashboard/me", {.status = 500, .body = "boom", .contentType = "text/plain"});
  // Old profile fields are in the file. They stay after the failed profile request, and only the
  // token is replaced.
  testkit::writeFile(configFile(env),
                     R"({"token": "old", "developer_id": "dev-0", "email": "old@example.com", "name": "Old Name"})");
  env.env["QUORVA_API_URL"] = platform.url();
  env.onOpenBrowser = [&](const std::string& url) { followAuthorizeLink(url); };
  auto r = env.run({"auth", "login"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, testing::EndsWith("  Waiting for authorization...\n  ✓ Authenticated (could not fetch profile: "
                                       "API error (500): boom)\n"));
  // No api_url is written, because the URL came from the environment.
  EXPECT_EQ(testkit::readFile(configFile(env)),
            "{\n"
            "  \"token\": \"handed-out\",\n"
            "  \"developer_id\": \"dev-0\",\n"
            "  \"email\": \"old@example.com\",\n"
            "  \"name\": \"Old Name\"\n"
            "}");
  EXPECT_THAT(r.out + r.err, Not(HasSubstr("handed-out")));
}

// The platform hands out a token and then never says whose it is: the login
// ends at the request limit, naming the request, with the token kept.
TEST_F(AuthCommands, ProfileThatNeverComesEndsAtTheRequestLimit) {
  platform.setLoginToken("handed-out");
  // The profile request is delayed a minute. The 300 ms request limit must end it, so the login
  // finishes in well under ten seconds.
  platform.injectFault("GET", "/api/dashboard/me", {.delay = std::chrono::minutes(1)});
  env.env["QUORVA_API_URL"] = platform.url();
  env.requestTimeout = std::chrono::milliseconds(300);
  env.onOpenBrowser = [&](const std::string& url) { followAuthorizeLink(url); };
  const auto started = std::chrono::steady_clock::now();
  auto r = env.run({"auth", "login"});
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  ASSERT_EQ(r.status, 0) << r.err;
  // The error names the method and the quoted URL of the stalled request, then the elapsed
  // milliseconds.
  EXPECT_THAT(r.out, testing::ContainsRegex("  Waiting for authorization...\n  ✓ Authenticated \\(could not fetch profile: "
                                            "request failed: GET \"http://127\\.0\\.0\\.1:[0-9]+/api/dashboard/me\": "
                                            "operation timed out after [0-9]+ milliseconds"));
  EXPECT_THAT(testkit::readFile(configFile(env)), HasSubstr(R"("token": "handed-out")"));
}

TEST_F(AuthCommands, NoCallbackWithinTheLimitTimesOut) {
  env.env["QUORVA_API_URL"] = platform.url();
  // Login waits only 100 ms here. With the browser failing, the address is printed for the user to
  // visit, and nobody visits it.
  env.loginTimeout = std::chrono::milliseconds(100);
  env.browserFails = true;  // and the user never visits the address either
  auto r = env.run({"auth", "login"});
  EXPECT_EQ(r.status, 1);
  ASSERT_EQ(env.openedURLs.size(), 1u);
  EXPECT_THAT(r.out, HasSubstr("  Could not open browser. Visit:\n  " + env.openedURLs[0] +
                               "\n\n  Waiting for authorization..."));
  EXPECT_THAT(r.err, testing::StartsWith("Error: authentication timed out (5 minutes)\n"));
  EXPECT_THAT(r.err, testing::EndsWith("\nauthentication timed out (5 minutes)\n"));
  // A timed-out login saves nothing.
  EXPECT_FALSE(fs::exists(configFile(env)));
}

TEST_F(AuthCommands, SaveFailureIsReported) {
  platform.acceptToken("tok");
  // Creating .quorva under /proc/self fails, so the login completes but saving fails with status
  // 1.
  env.home = "/proc/self";  // nothing can be created there, not even by root
  env.env["QUORVA_API_URL"] = platform.url();
  env.onOpenBrowser = [&](const std::string& url) { followAuthorizeLink(url); };
  auto r = env.run({"auth", "login"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, testing::EndsWith("\n"));
  EXPECT_THAT(r.err, HasSubstr("save config: "));
}

TEST_F(AuthCommands, LoadFailureComesFirst) {
  // A config that cannot be parsed stops login before any browser opens.
  testkit::writeFile(configFile(env), "{");
  auto r = env.run({"auth", "login"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("parse config: "));
  EXPECT_TRUE(env.openedURLs.empty());
}

// ---- whoami ----

TEST_F(AuthCommands, WhoamiWithoutLogin) {
  // Without a token, whoami ignores extra arguments, exits 0 and sends no request.
  auto r = env.run({"auth", "whoami", "extra", "args"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Not logged in. Run: quorva auth login\n");
  EXPECT_TRUE(platform.requests().empty());
}

// A developer gets four lines: name and email, API, developer ID and the saved active store. Only
// one profile request is made.
TEST_F(AuthCommands, WhoamiDeveloperWithActiveStore) {
  platform.acceptToken("tok");
  testkit::writeFile(configFile(env), R"({"token": "tok", "active_store": "abc-store"})");
  env.env["QUORVA_API_URL"] = platform.url();
  auto r = env.run({"auth", "whoami"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Logged in as Ada Lovelace (ada@example.com)\n  API: " + platform.url() + "\n  Developer: " +
                       kDeveloperID + "\n  Active store: abc-store\n");
  EXPECT_EQ(platform.count("GET", "/api/dashboard/me"), 1u);
}

// A non-developer gets two lines only. The name is first name, a space, then the empty last name,
// so "Bo" is followed by two spaces before "(". The store from --store and from quorva.toml is not
// shown, and no store list is requested.
TEST_F(AuthCommands, WhoamiNonDeveloperShowsTwoLinesAndNoProjectOrFlagStore) {
  platform.acceptToken("tok");
  platform.setIdentity({.firstName = "Bo", .lastName = "", .email = "bo@example.com", .isDeveloper = false});
  env.env["QUORVA_TOKEN"] = "tok";
  env.env["QUORVA_API_URL"] = platform.url();
  testkit::writeFile(env.cwd / "quorva.toml", "[environments.development]\nstore = \"from-toml\"\n");
  auto r = env.run({"auth", "whoami", "--store", "from-flag"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Logged in as Bo  (bo@example.com)\n  API: " + platform.url() + "\n");
  EXPECT_EQ(platform.count("GET", "/api/developer/stores"), 0u);
}

// QUORVA_STORE is reported as the active store.
TEST_F(AuthCommands, WhoamiShowsTheStoreFromTheEnvironment) {
  platform.acceptToken("tok");
  env.env["QUORVA_TOKEN"] = "tok";
  env.env["QUORVA_STORE"] = "env-store";
  env.env["QUORVA_API_URL"] = platform.url();
  auto r = env.run({"auth", "whoami"});
  EXPECT_THAT(r.out, testing::EndsWith("  Active store: env-store\n"));
}

// Port 1 on loopback cannot be reached, and the fake does not accept "tok". In both cases whoami
// falls back to the saved name and email, adds a note, and still exits 0 with nothing on stderr.
TEST_F(AuthCommands, WhoamiWhenThePlatformCannotVerify) {
  testkit::writeFile(configFile(env),
                     R"({"token": "tok", "email": "old@example.com", "name": "Old Name", "active_store": "s1"})");
  for (const std::string& api : {std::string("http://127.0.0.1:1"), platform.url()}) {  // unreachable, then refusing
    env.env["QUORVA_API_URL"] = api;
    auto r = env.run({"auth", "whoami"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Logged in as Old Name (old@example.com)\n  API: " + api +
                         "\n  (Could not verify with API — token may be expired)\n");
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(AuthCommands, WhoamiUnreadableCredentialsFail) {
  // "[]" is valid JSON but not an object, so reading the config still fails.
  testkit::writeFile(configFile(env), "[]");
  auto r = env.run({"auth", "whoami"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("parse config: "));
}

// ---- logout ----

TEST_F(AuthCommands, LogoutTwiceForgetsEverythingLocally) {
  // Logout needs no platform request. A second logout, with the file already gone, still succeeds,
  // and the .quorva directory stays.
  testkit::writeFile(configFile(env), R"({"token": "tok", "active_store": "s1", "api_url": "http://x"})");
  for (int i = 0; i < 2; ++i) {
    auto r = env.run({"auth", "logout"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "✓ Logged out\n");
  }
  EXPECT_FALSE(fs::exists(configFile(env)));
  EXPECT_TRUE(fs::is_directory(env.home / ".quorva"));
  EXPECT_TRUE(platform.requests().empty());
}

TEST_F(AuthCommands, LogoutFailureIsReported) {
  // A non-empty directory where the file should be cannot be deleted as a file.
  testkit::writeFile(env.home / ".quorva/config.json/inside", "x");
  auto r = env.run({"auth", "logout"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
}

}  // namespace
}  // namespace quorva::cmd
