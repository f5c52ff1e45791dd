#pragma once
// The proxy the preview's requests to the platform go through: the one the
// API client's requests take (api::Network), in the form the preview's HTTP
// client needs, a host and a port rather than a URL.

#include <optional>
#include <string>
#include <string_view>

#include "api/network.h"
#include "proxy/backend_url.h"
#include "support/error.h"

namespace quorva::proxy {

struct UpstreamProxy {
  std::string host{};  // without brackets for IPv6
  int port = 0;      // 1080 when the proxy's address names none, as libcurl assumes
  std::string user{};  // percent-decoded; empty: no credentials
  std::string password{};
};

// The proxy for requests to `backend`, or nothing when they go straight there
// (no proxy for its scheme, or no_proxy names its host). Fails when the proxy
// is not an http:// one, the only kind the preview's client can speak to.
Result<std::optional<UpstreamProxy>> upstreamProxy(const BackendURL& backend, const api::Network& network);

// Whether `noProxy` names `host`: its entries are separated by commas or
// spaces; a name covers itself and its subdomains (a leading "." changes
// nothing), an address or CIDR range covers the addresses in it, and "*"
// covers every host.
bool noProxyNames(std::string_view noProxy, std::string_view host);

}  // namespace quorva::proxy
