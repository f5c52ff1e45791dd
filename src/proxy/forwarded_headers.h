#pragma once
// Which header fields cross the preview proxy, in each direction. A field
// that belongs to one connection (hop-by-hop) stays on its side; the rest
// are passed on as they came, apart from those the proxy sets itself.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorva::proxy {

// A message's header fields in the order they came, names as written.
using HeaderFields = std::vector<std::pair<std::string, std::string>>;

// Whether a request's Host names this proxy on `port`: 127.0.0.1, localhost
// or [::1], with that port or none. Any other name is a page that pointed its
// own name at this machine (DNS rebinding) to read the preview through it.
bool isOwnHost(std::string_view host, int port);

// Whether an Accept-Encoding value admits gzip (a q of 0 refuses it).
bool acceptsGzip(std::string_view acceptEncoding);

// Whether an Accept value names text/html itself, as a browser asking for a
// page does (a q of 0 refuses it; wildcards do not count).
bool acceptsHtml(std::string_view accept);

// A field holding a CR, LF or NUL crosses in neither direction.
//
// The fields of a browser's request as they go on to the platform: without
// the connection's own, Host, Content-Length and Accept-Encoding; the
// X-Forwarded-For values joined into one field with `peer` (the browser's
// address, if known) at the end; then Host: `storeHost`, and Accept-Encoding
// gzip when the browser takes it, else identity (the only codings the page
// rewrite can undo).
HeaderFields requestHeadersForPlatform(const HeaderFields& browser, std::string_view peer, std::string_view storeHost);

enum class KeepContentLength { no, yes };

// The fields of the platform's answer as they go on to the browser: without
// the connection's own and without Content-Type, which the server sets with
// the body, as it does Content-Length unless it is kept.
HeaderFields responseHeadersForBrowser(const HeaderFields& platform, KeepContentLength keepLength);

}  // namespace quorva::proxy
