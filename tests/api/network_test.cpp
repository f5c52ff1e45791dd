// Which variable wins where several name a proxy or a certificate file.

#include "api/network.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace quorva::api {
namespace {

// Each case supplies its environment as a map through the lookup callback; a name missing from the
// map reads as nullopt, meaning unset.
TEST(NetworkFromEnvironment, Precedence) {
  struct Case {
    std::string name;
    std::map<std::string, std::string> env;
    Network want;
  };
  // The cases expect the following: lower-case names beat upper-case ones; an empty value falls
  // through to the next name; HTTP_PROXY is ignored, so ALL_PROXY fills both schemes; all_proxy
  // fills only a scheme that has no proxy of its own; CURL_CA_BUNDLE beats SSL_CERT_FILE;
  // caFileVariable records which name supplied the file.
  const std::vector<Case> cases = {
      {"nothing set", {}, {}},
      {"lower case wins",
       {{"https_proxy", "a:1"}, {"HTTPS_PROXY", "b:1"}, {"no_proxy", "x"}, {"NO_PROXY", "y"}},
       {.httpsProxy = "a:1", .noProxy = "x"}},
      {"an empty value counts as unset", {{"https_proxy", ""}, {"HTTPS_PROXY", "b:1"}}, {.httpsProxy = "b:1"}},
      {"upper-case HTTP_PROXY is never read", {{"HTTP_PROXY", "b:1"}, {"ALL_PROXY", "c:1"}},
       {.httpProxy = "c:1", .httpsProxy = "c:1"}},
      {"all_proxy only where a scheme has none", {{"http_proxy", "a:1"}, {"all_proxy", "c:1"}},
       {.httpProxy = "a:1", .httpsProxy = "c:1"}},
      {"CURL_CA_BUNDLE before SSL_CERT_FILE", {{"SSL_CERT_FILE", "/s.pem"}, {"CURL_CA_BUNDLE", "/c.pem"}},
       {.caFile = "/c.pem", .caFileVariable = "CURL_CA_BUNDLE"}},
      {"SSL_CERT_FILE alone", {{"SSL_CERT_FILE", "/s.pem"}}, {.caFile = "/s.pem", .caFileVariable = "SSL_CERT_FILE"}},
  };
  for (const Case& c : cases) {
    // Labels every failed expectation with the case name, since all cases share one test.
    SCOPED_TRACE(c.name);
    const Network got = networkFromEnvironment([&](std::string_view name) -> std::optional<std::string> {
      auto it = c.env.find(std::string(name));
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    });
    EXPECT_EQ(got.httpProxy, c.want.httpProxy);
    EXPECT_EQ(got.httpsProxy, c.want.httpsProxy);
    EXPECT_EQ(got.noProxy, c.want.noProxy);
    EXPECT_EQ(got.caFile, c.want.caFile);
    EXPECT_EQ(got.caFileVariable, c.want.caFileVariable);
  }
}

TEST(NetworkFromEnvironment, ProxyForChoosesByScheme) {
  const Network network{.httpProxy = "h:1", .httpsProxy = "s:1"};
  EXPECT_EQ(network.proxyFor("https://example.com/x"), "s:1");
  EXPECT_EQ(network.proxyFor("HTTP://example.com/x"), "h:1");
  EXPECT_EQ(network.proxyFor("ftp://example.com/x"), "");
}

}  // namespace
}  // namespace quorva::api
