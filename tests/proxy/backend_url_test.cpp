/*
 * Checks that parseBackendURL reduces a URL to its origin and refuses malformed ones. Accepted
 * URLs lowercase the scheme, gain the default port 80 or 443, and lose user info, path, query and
 * fragment. Refused ones lack a host or a supported scheme, or have a zero, too large or
 * non-numeric port, an unclosed bracket or a space.
 */
#include "proxy/backend_url.h"

#include <gtest/gtest.h>

namespace quorva::proxy {
namespace {

TEST(ParseBackendURL, KeepsSchemeHostAndPort) {
  struct Case {
    const char* in;
    std::string origin;
  };
  const Case cases[] = {
      {"https://api.quorva.dev", "https://api.quorva.dev:443"},
      {"http://127.0.0.1:8080/api", "http://127.0.0.1:8080"},
      {"HTTP://Example.com/x?y#z", "http://Example.com:80"},
      {"http://[::1]:9000/", "http://[::1]:9000"},
      {"https://user:pw@host.example:8443", "https://host.example:8443"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto url = parseBackendURL(c.in);
    // ASSERT stops this case before url-> is read on a refused input, and prints the parser's
    // reason.
    ASSERT_TRUE(url.has_value()) << url.error().message;
    EXPECT_EQ(url->origin(), c.origin);
  }
}

TEST(ParseBackendURL, Refuses) {
  for (const char* in : {"", "api.quorva.dev", "://host", "ftp://host", "http://", "http://:80", "http://host:0",
                         "http://host:99999", "http://host:8x", "http://[::1", "http://ho st"}) {
    SCOPED_TRACE(in);
    EXPECT_FALSE(parseBackendURL(in).has_value());
  }
}

}  // namespace
}  // namespace quorva::proxy
