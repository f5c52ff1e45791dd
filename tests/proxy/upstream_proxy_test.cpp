// The preview's proxy: which hosts no_proxy keeps direct, and how a proxy's
// address becomes the host, port and credentials its client takes.

#include "proxy/upstream_proxy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorva::proxy {
namespace {

TEST(NoProxyNames, NamesAddressesAndRanges) {
  struct Case {
    std::string noProxy;
    std::string host;
    bool want;
  };
  const std::vector<Case> cases = {
      {"", "example.com", false},
      {"*", "example.com", true},
      {"example.com", "example.com", true},
      {"example.com", "API.Example.com", true},
      {".example.com", "api.example.com", true},
      {"example.com", "badexample.com", false},
      {"api.example.com", "example.com", false},
      {"other.org, example.com", "example.com", true},
      {"other.org example.com", "example.com", true},
      {"127.0.0.1", "127.0.0.1", true},
      {"127.0.0.1", "127.0.0.2", false},
      {"10.0.0.0/8", "10.20.30.40", true},
      {"10.0.0.0/8", "11.0.0.1", false},
      {"::1", "::1", true},
      {"fd00::/8", "fd12:3456::1", true},
      {"127.0.0.1", "localhost", false},
      {"localhost", "127.0.0.1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.noProxy + " / " + c.host);
    EXPECT_EQ(noProxyNames(c.noProxy, c.host), c.want);
  }
}

TEST(UpstreamProxy, FromTheNetworkForTheBackend) {
  const BackendURL https{.scheme = "https", .host = "api.example.com", .port = 443};
  struct Case {
    std::string name;
    api::Network network;
    std::optional<UpstreamProxy> want;
    std::string error;  // in place of want
  };
  const std::vector<Case> cases = {
      {"no proxy", {}, std::nullopt, ""},
      {"host and port", {.httpsProxy = "proxy.lan:3128"}, UpstreamProxy{.host = "proxy.lan", .port = 3128}, ""},
      {"a URL with percent-encoded credentials",
       {.httpsProxy = "http://me%40corp:p%3Ass@10.0.0.1:8080/"},
       UpstreamProxy{.host = "10.0.0.1", .port = 8080, .user = "me@corp", .password = "p:ss"},
       ""},
      {"libcurl's port when none is named", {.httpsProxy = "proxy.lan"}, UpstreamProxy{.host = "proxy.lan", .port = 1080},
       ""},
      {"IPv6", {.httpsProxy = "[::1]:3128"}, UpstreamProxy{.host = "::1", .port = 3128}, ""},
      {"only the backend's scheme counts", {.httpProxy = "proxy.lan:3128"}, std::nullopt, ""},
      {"no_proxy names the backend", {.httpsProxy = "proxy.lan:3128", .noProxy = "example.com"}, std::nullopt, ""},
      {"a SOCKS proxy cannot carry the preview",
       {.httpsProxy = "socks5://proxy.lan:1080"},
       std::nullopt,
       "proxy \"socks5://proxy.lan:1080\": the preview reaches the platform only through an http:// proxy"},
      {"a refused proxy's password is never shown",
       {.httpsProxy = "socks5://me:s3cret@proxy.lan:1080"},
       std::nullopt,
       "proxy \"socks5://***@proxy.lan:1080\": the preview reaches the platform only through an http:// proxy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = upstreamProxy(https, c.network);
    if (!c.error.empty()) {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().message, c.error);
      continue;
    }
    ASSERT_TRUE(got.has_value()) << got.error().message;
    ASSERT_EQ(got->has_value(), c.want.has_value());
    if (!c.want) continue;
    EXPECT_EQ((*got)->host, c.want->host);
    EXPECT_EQ((*got)->port, c.want->port);
    EXPECT_EQ((*got)->user, c.want->user);
    EXPECT_EQ((*got)->password, c.want->password);
  }
}

}  // namespace
}  // namespace quorva::proxy
