/*
 * Table-driven checks of the header helpers the proxy uses between a browser and the platform:
 * reading Accept-Encoding and Accept, recognising the proxy's own Host, and rewriting whole
 * request and response field lists. Every table runs each case under SCOPED_TRACE, so a failure
 * names its input. The list cases fix the output order: the surviving fields keep their relative
 * order, and on the request side X-Forwarded-For, Host and Accept-Encoding follow them in that
 * order.
 */
#include "proxy/forwarded_headers.h"

#include <gtest/gtest.h>

namespace quorva::proxy {
namespace {

// Matching is case-insensitive and tolerates spaces around ',' and ';'. x-gzip and '*' both count
// as gzip. A q of zero refuses the coding, even when written 0.000, and "*;q=0" refuses it through
// the wildcard. "gzipped" is not the gzip token.
TEST(AcceptsGzip, Table) {
  struct Case {
    std::string_view accept;
    bool want;
  };
  const Case cases[] = {
      {"", false},
      {"gzip", true},
      {"GZip", true},
      {"x-gzip", true},
      {"br, gzip;q=0.5", true},
      {"br , gzip ; q=1", true},
      {"*", true},
      {"br", false},
      {"identity", false},
      {"gzip;q=0, br", false},
      {"gzip;q=0.000", false},
      {"br, *;q=0", false},
      {"gzipped", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.accept);
    EXPECT_EQ(acceptsGzip(c.accept), c.want);
  }
}

TEST(AcceptsHtml, Table) {
  struct Case {
    std::string_view accept;
    bool want;
  };
  const Case cases[] = {
      {"text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8", true},
      {"Text/HTML", true},
      {"application/json, text/html ; q=0.5", true},
      {"", false},
      {"*/*", false},
      {"text/*", false},
      {"text/html;q=0, */*", false},
      {"text/htmlx", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.accept);
    EXPECT_EQ(acceptsHtml(c.accept), c.want);
  }
}

// A name without a port is accepted. A name with a port is accepted only when the port equals the
// one given. An empty port ("localhost:"), trailing whitespace, or a name that merely starts or
// ends like a local name is rejected.
TEST(IsOwnHost, OnlyThisMachinesNamesOnThisPort) {
  for (std::string_view host : {"127.0.0.1:9292", "localhost:9292", "LOCALHOST:9292", "[::1]:9292", "127.0.0.1",
                                "localhost"}) {
    EXPECT_TRUE(isOwnHost(host, 9292)) << host;
  }
  for (std::string_view host : {"evil.example:9292", "evil.example", "127.0.0.1:9293", "localhost:", "127.0.0.1.nip.io:9292",
                                "", "127.0.0.1:9292 ", "localhost.evil.example:9292"}) {
    EXPECT_FALSE(isOwnHost(host, 9292)) << host;
  }
}

// Arguments are the browser's fields, the peer address (empty for none) and the platform's host
// name. A case that says a field "stays" means it stays behind, so it is absent from `want`. The
// cases show several rules. Host and Content-Length from the browser are dropped. Hop-by-hop
// fields and names listed in any Connection field are dropped, whatever their case.
// X-Forwarded-For values are joined with ", " in arrival order, and the peer goes last.
// Accept-Encoding becomes gzip only if the first such field accepts it. Any name or value holding
// CR, LF or NUL is dropped.
TEST(RequestHeadersForPlatform, Table) {
  struct Case {
    const char* name;
    HeaderFields browser;
    std::string_view peer;
    HeaderFields want;
  };
  const Case cases[] = {
      {"end-to-end fields pass in order, Host and the coding are ours",
       {{"Accept", "text/html"}, {"Host", "127.0.0.1:9292"}, {"Cookie", "a=1"}, {"Content-Length", "3"}},
       "",
       {{"Accept", "text/html"}, {"Cookie", "a=1"}, {"Host", "shop.example"}, {"Accept-Encoding", "identity"}}},
      {"hop-by-hop fields stay, whatever their case",
       {{"connection", "keep-alive"}, {"Keep-Alive", "timeout=5"}, {"TE", "trailers"}, {"Upgrade", "h2c"},
        {"Proxy-Authorization", "Basic x"}, {"Proxy-Connection", "close"}, {"Transfer-Encoding", "chunked"},
        {"Trailer", "X-T"}, {"X-Kept", "yes"}},
       "",
       {{"X-Kept", "yes"}, {"Host", "shop.example"}, {"Accept-Encoding", "identity"}}},
      {"names a Connection field lists stay too, from every Connection field",
       {{"Connection", " keep-alive ,X-Private,, "}, {"x-private", "1"}, {"X-Other", "2"}, {"Connection", "x-other"},
        {"X-Kept", "yes"}},
       "",
       {{"X-Kept", "yes"}, {"Host", "shop.example"}, {"Accept-Encoding", "identity"}}},
      {"X-Forwarded-For values are joined and the browser's address follows",
       {{"X-Forwarded-For", "10.0.0.9"}, {"Accept", "*/*"}, {"x-forwarded-for", "10.0.0.8, 10.0.0.7"}},
       "127.0.0.1",
       {{"Accept", "*/*"},
        {"X-Forwarded-For", "10.0.0.9, 10.0.0.8, 10.0.0.7, 127.0.0.1"},
        {"Host", "shop.example"},
        {"Accept-Encoding", "identity"}}},
      {"the browser's address alone",
       {},
       "127.0.0.1",
       {{"X-Forwarded-For", "127.0.0.1"}, {"Host", "shop.example"}, {"Accept-Encoding", "identity"}}},
      {"gzip asked for only when the browser takes it, by its first Accept-Encoding",
       {{"Accept-Encoding", "gzip, br"}, {"Accept-Encoding", "identity"}},
       "",
       {{"Host", "shop.example"}, {"Accept-Encoding", "gzip"}}},
      {"a refused gzip",
       {{"Accept-Encoding", "gzip;q=0, br"}},
       "",
       {{"Host", "shop.example"}, {"Accept-Encoding", "identity"}}},
      {"a field the next reader would split or cut stays",
       {{"X-A", "a\rX-Injected: 1"}, {"X-B", "b\nX-Injected: 2"}, {"X-C", std::string("c\0d", 3)},
        {"X-D\r", "d"}, {"X-Kept", "yes"}},
       "",
       {{"X-Kept", "yes"}, {"Host", "shop.example"}, {"Accept-Encoding", "identity"}}},
  };
  // HeaderFields are compared whole, so order and duplicates matter as much as content.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(requestHeadersForPlatform(c.browser, c.peer, "shop.example"), c.want);
  }
}

// Content-Type is always dropped, while Content-Length survives only with KeepContentLength::yes.
// Content-Encoding passes through. Hop-by-hop fields, Proxy-Authenticate and any names listed in
// Connection are dropped. A field whose value holds a CR is dropped, not split, and repeated
// Set-Cookie fields keep their relative order.
TEST(ResponseHeadersForBrowser, Table) {
  struct Case {
    const char* name;
    HeaderFields platform;
    KeepContentLength keep;
    HeaderFields want;
  };
  const Case cases[] = {
      {"repeated fields keep their order; type and length go with the body",
       {{"Content-Type", "text/html"}, {"Set-Cookie", "a=1"}, {"Content-Length", "10"}, {"Set-Cookie", "b=2"},
        {"Content-Encoding", "gzip"}},
       KeepContentLength::no,
       {{"Set-Cookie", "a=1"}, {"Set-Cookie", "b=2"}, {"Content-Encoding", "gzip"}}},
      {"a kept length",
       {{"content-type", "text/css"}, {"content-length", "10"}},
       KeepContentLength::yes,
       {{"content-length", "10"}}},
      {"the platform's connection stays with it",
       {{"Connection", "keep-alive, X-Hop"}, {"Keep-Alive", "timeout=5"}, {"Transfer-Encoding", "chunked"},
        {"X-Hop", "1"}, {"Proxy-Authenticate", "Basic"}, {"Location", "/new"}},
       KeepContentLength::no,
       {{"Location", "/new"}}},
      {"a field the browser would split stays",
       {{"X-A", "a\rSet-Cookie: injected=1"}, {"Set-Cookie", "a=1\r\nSet-Cookie: b=2"}, {"Location", "/new"}},
       KeepContentLength::no,
       {{"Location", "/new"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(responseHeadersForBrowser(c.platform, c.keep), c.want);
  }
}

}  // namespace
}  // namespace quorva::proxy
