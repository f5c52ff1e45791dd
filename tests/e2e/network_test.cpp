// Proxies and a private certificate authority, met as a user behind them meets
// them: the built binary through a real proxy (tinyproxy) on loopback, and the
// fake platform behind a TLS stand-in (socat) whose certificate comes from an
// authority made for the test. Each case runs an API call (`store list`) and
// theme init's starter download, which builds its own transport; theme dev's
// preview, whose client is another library's, has its own test.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e_fixture.h"
#include "starter/zip_builder.h"
#include "support/loopback.h"
#include "support/unique_fd.h"

namespace quorva {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// `name` as found on the test's PATH; empty when it is not installed.
fs::path installed(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  for (std::size_t start = 0; start <= dirs.size();) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const fs::path candidate = fs::path(dirs.substr(start, end - start)) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

// Whether something accepts connections on 127.0.0.1:port within `limit`.
bool acceptsConnections(int port, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (support::UniqueFd fd(test::connectLoopback(port)); fd) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// An authority, and a certificate for 127.0.0.1 that it signed, in `dir`.
testkit::RunResult makeAuthority(const fs::path& dir) {
  return testkit::runProgram(
      "/bin/sh",
      {"-ec",
       "cd \"$1\"\n"
       "ec='-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes'\n"
       "openssl req -x509 $ec -keyout ca.key -out ca.pem -days 2 -subj '/CN=quorva test authority'\n"
       "openssl req -new $ec -keyout server.key -out server.csr -subj /CN=127.0.0.1\n"
       "printf 'subjectAltName=IP:127.0.0.1\\nbasicConstraints=CA:FALSE\\n' > server.ext\n"
       "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -out server.pem "
       "-extfile server.ext\n",
       "sh", dir.string()},
      {{"PATH", "/usr/bin:/bin"}}, dir);
}

// The fake platform reached three ways: directly over http, through tinyproxy,
// and over https through socat, whose certificate only ca.pem vouches for.
// Both helpers run as testkit::Process, whose end kills them and what they
// started (socat's connection children).
class NetworkE2ETest : public testkit::BinaryTest {
 protected:
  void SetUp() override {
    const fs::path tinyproxyProgram = installed("tinyproxy");
    const fs::path socatProgram = installed("socat");
    if (tinyproxyProgram.empty() || socatProgram.empty() || installed("openssl").empty())
      GTEST_SKIP() << "tinyproxy, socat and openssl are needed (scripts/install-deps.sh)";

    store = startLoggedInToOneStore();
    platform.setSkeleton(test::buildZip({test::zipFile("layout/theme.liquid", "x")}));

    const fs::path tls = dir / "tls";
    fs::create_directories(tls);
    const auto made = makeAuthority(tls);
    ASSERT_EQ(made.status, 0) << made.err;
    authority = tls / "ca.pem";

    const int proxyPort = testkit::freePort();
    proxyLog = dir / "tinyproxy.log";
    testkit::writeFile(dir / "tinyproxy.conf", "Port " + std::to_string(proxyPort) +
                                                   "\nListen 127.0.0.1\nTimeout 30\nLogFile \"" + proxyLog.string() +
                                                   "\"\nLogLevel Info\nMaxClients 20\nAllow 127.0.0.1\n");
    proxy.emplace(tinyproxyProgram, std::vector<std::string>{"-d", "-c", (dir / "tinyproxy.conf").string()},
                  testkit::Env{}, dir.path());
    proxyURL = "http://127.0.0.1:" + std::to_string(proxyPort);

    const int tlsPort = testkit::freePort();
    tlsStandIn.emplace(socatProgram,
                    std::vector<std::string>{
                        "OPENSSL-LISTEN:" + std::to_string(tlsPort) + ",bind=127.0.0.1,reuseaddr,fork,verify=0,cert=" +
                            (tls / "server.pem").string() + ",key=" + (tls / "server.key").string(),
                        "TCP:127.0.0.1:" + std::to_string(platform.port())},
                    testkit::Env{}, dir.path());
    httpsURL = "https://127.0.0.1:" + std::to_string(tlsPort);

    ASSERT_TRUE(acceptsConnections(proxyPort, std::chrono::seconds(10))) << proxy->err();
    ASSERT_TRUE(acceptsConnections(tlsPort, std::chrono::seconds(10))) << tlsStandIn->err();
  }

  // What tinyproxy logged of the requests it was asked to carry (its own
  // start-up and connection lines left out).
  std::string proxiedRequests() const {
    std::string requests;
    std::istringstream log(testkit::readFile(proxyLog));
    for (std::string line; std::getline(log, line);)
      if (line.find("Request (file descriptor") != std::string::npos) requests += line + "\n";
    return requests;
  }

  // Runs `store list` and `theme init <theme>` with `extra`; what each printed.
  struct Runs {
    testkit::RunResult list;
    testkit::RunResult init;
  };
  Runs runBoth(const testkit::Env& extra, const std::string& theme) const {
    return {quorva({"store", "list"}, extra), quorva({"theme", "init", theme}, extra)};
  }

  fake::Store store;
  fs::path authority;
  fs::path proxyLog;
  std::string proxyURL;
  std::string httpsURL;
  std::optional<testkit::Process> proxy;
  std::optional<testkit::Process> tlsStandIn;
};

// Which variables send a request through the proxy, and which keep it direct.
TEST_F(NetworkE2ETest, ProxyVariablesChooseTheRoute) {
  struct Case {
    std::string name;
    bool https;  // the platform behind the TLS stand-in, its authority trusted
    testkit::Env env;
    std::string proxied;  // what the proxy's log names for both requests; empty: it carries nothing
  };
  const std::string platformHost = "127.0.0.1:" + std::to_string(platform.port());
  const std::string tlsHost = httpsURL.substr(std::string("https://").size());
  const std::vector<Case> cases = {
      {"http_proxy", false, {{"http_proxy", proxyURL}}, "GET http://" + platformHost},
      {"all_proxy for a scheme without its own", false, {{"ALL_PROXY", proxyURL}}, "GET http://" + platformHost},
      // A web server's CGI programs find a request's Proxy header there.
      {"HTTP_PROXY is not read", false, {{"HTTP_PROXY", proxyURL}}, ""},
      {"no_proxy names the host", false, {{"http_proxy", proxyURL}, {"no_proxy", "127.0.0.1"}}, ""},
      {"NO_PROXY names the host", false, {{"http_proxy", proxyURL}, {"NO_PROXY", "localhost,127.0.0.1"}}, ""},
      {"https_proxy tunnels TLS", true, {{"https_proxy", proxyURL}}, "CONNECT " + tlsHost},
      {"HTTPS_PROXY tunnels TLS", true, {{"HTTPS_PROXY", proxyURL}}, "CONNECT " + tlsHost},
      {"http_proxy is not for https", true, {{"http_proxy", proxyURL}}, ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::Env env = c.env;
    if (c.https) {
      env["QUORVA_API_URL"] = httpsURL;
      env["SSL_CERT_FILE"] = authority.string();
    }
    const std::size_t seen = proxiedRequests().size();
    const auto runs = runBoth(env, "theme" + std::to_string(n++));

    EXPECT_EQ(runs.list.status, 0) << runs.list.err;
    EXPECT_THAT(runs.list.out, HasSubstr("Demo"));
    EXPECT_EQ(runs.init.status, 0) << runs.init.err;
    EXPECT_THAT(runs.init.out, Not(HasSubstr("API download failed")));
    const std::string logged = proxiedRequests().substr(seen);
    if (c.proxied.empty()) {
      EXPECT_EQ(logged, "");
    } else if (c.https) {
      // A tunnel shows only where it leads: one per command.
      EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 2) << logged;
      EXPECT_THAT(logged, HasSubstr(c.proxied)) << logged;
    } else {
      EXPECT_THAT(logged, HasSubstr(c.proxied + "/api/developer/stores ")) << logged;
      EXPECT_THAT(logged, HasSubstr(c.proxied + "/api/marketplace/themes/skeleton ")) << logged;
    }
  }
}

// Which authority a TLS connection to the platform is checked against.
TEST_F(NetworkE2ETest, CertificateAuthorityVariables) {
  struct Case {
    std::string name;
    testkit::Env env;
    std::string fails;  // in both commands' reports; empty: both succeed
  };
  const std::string missing = (dir / "no-such.pem").string();
  const std::vector<Case> cases = {
      {"the system's authorities do not know the test's", {}, "SSL certificate problem"},
      {"SSL_CERT_FILE", {{"SSL_CERT_FILE", authority.string()}}, ""},
      {"CURL_CA_BUNDLE", {{"CURL_CA_BUNDLE", authority.string()}}, ""},
      {"an unreadable file is an error, not the system's authorities",
       {{"SSL_CERT_FILE", missing}},
       "certificate file from SSL_CERT_FILE: open " + missing + ": no such file or directory"},
      {"CURL_CA_BUNDLE comes first",
       {{"CURL_CA_BUNDLE", missing}, {"SSL_CERT_FILE", authority.string()}},
       "certificate file from CURL_CA_BUNDLE"},
      {"a directory", {{"SSL_CERT_FILE", dir.path().string()}}, "certificate file from SSL_CERT_FILE"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::Env env = c.env;
    env["QUORVA_API_URL"] = httpsURL;
    const auto runs = runBoth(env, "theme" + std::to_string(n++));
    if (c.fails.empty()) {
      EXPECT_EQ(runs.list.status, 0) << runs.list.err;
      EXPECT_THAT(runs.list.out, HasSubstr("Demo"));
      EXPECT_THAT(runs.init.out, Not(HasSubstr("API download failed")));
    } else {
      EXPECT_EQ(runs.list.status, 1);
      EXPECT_THAT(runs.list.err, HasSubstr(c.fails));
      // theme init falls back to its built-in theme and says why.
      EXPECT_THAT(runs.init.out, HasSubstr("API download failed: request failed: "));
      EXPECT_THAT(runs.init.out, HasSubstr(c.fails));
    }
    EXPECT_EQ(runs.init.status, 0) << runs.init.err;
  }
}

// theme dev's preview fetches the store's pages the way the API calls go:
// through the proxy's tunnel unless no_proxy names the host, trusting the
// authority a variable names (CURL_CA_BUNDLE too, which OpenSSL alone ignores).
TEST_F(NetworkE2ETest, ThemeDevPreviewTakesTheSameRoute) {
  struct Case {
    std::string name;
    testkit::Env env;
    bool tunneled;
  };
  const std::vector<Case> cases = {
      {"https_proxy", {{"https_proxy", proxyURL}, {"CURL_CA_BUNDLE", authority.string()}}, true},
      {"no_proxy names the host",
       {{"https_proxy", proxyURL}, {"no_proxy", "127.0.0.1"}, {"SSL_CERT_FILE", authority.string()}},
       false},
  };
  const fs::path theme = dir / "theme";
  testkit::writeCleanTheme(theme);
  platform.setStorefrontPage(store.id, "/", {.body = "<html><body>the store's own page</body></html>"});
  const std::string tlsHost = httpsURL.substr(std::string("https://").size());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::Env extra = c.env;
    extra["QUORVA_API_URL"] = httpsURL;
    extra["PATH"] = "/usr/bin:/bin";
    const int port = testkit::freePort();
    testkit::Process dev(testkit::binaryPath(), {"theme", "dev", "--no-open", "--port", std::to_string(port)},
                         env(extra), theme);
    ASSERT_TRUE(dev.waitForOut("Watching for changes", std::chrono::seconds(20))) << dev.out() << dev.err();

    const std::size_t seen = proxiedRequests().size();
    const auto page = testkit::httpGet(port, "/");
    EXPECT_EQ(page.status, 200) << page.head << dev.err();
    EXPECT_THAT(page.body, HasSubstr("the store's own page"));
    const std::string logged = proxiedRequests().substr(seen);
    if (c.tunneled) {
      EXPECT_THAT(logged, HasSubstr("CONNECT " + tlsHost)) << logged;
    } else {
      EXPECT_EQ(logged, "");
    }
    dev.signal(SIGTERM);
    EXPECT_EQ(dev.wait(), 0) << dev.err();
  }
}

// The help topic names every variable read here, and the one left alone.
TEST(NetworkHelpE2ETest, EnvironmentTopicNamesTheVariables) {
  testkit::TempDir scratch;
  const auto help = testkit::runBinary({"help", "environment"}, {{"HOME", scratch.path().string()}}, scratch.path());
  ASSERT_EQ(help.status, 0) << help.err;
  for (const char* name : {"https_proxy, HTTPS_PROXY", "http_proxy", "Upper-case HTTP_PROXY is\n                   not read",
                           "all_proxy, ALL_PROXY", "no_proxy, NO_PROXY", "CURL_CA_BUNDLE, SSL_CERT_FILE",
                           "CURL_CA_BUNDLE wins"})
    EXPECT_THAT(help.out, HasSubstr(name));
}

}  // namespace
}  // namespace quorva
