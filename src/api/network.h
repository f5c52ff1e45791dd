#pragma once
// Which proxy a request goes through and which certificate authorities it
// trusts, as the user's environment says. Read once by the command and given
// to every transport it builds, so the API client and the starter download
// reach the network the same way.

#include <string>
#include <string_view>

#include "support/env.h"
#include "support/text.h"

namespace quorva::api {

struct Network {
  std::string httpProxy{};   // for http:// URLs; empty: straight to the host
  std::string httpsProxy{};  // for https:// URLs (a CONNECT tunnel); empty: straight to the host
  // Hosts reached without a proxy, as no_proxy lists them (comma-separated
  // names, addresses and CIDR ranges, "*" for all); empty: none.
  std::string noProxy{};
  // A file of PEM certificates trusted in place of the system's; empty: the system's.
  std::string caFile{};
  std::string caFileVariable{};  // the variable that named caFile, for its errors

  // The proxy for `url`, chosen by its scheme; empty: none. Inline, as the
  // on-demand library's transports use it and link none of this module.
  const std::string& proxyFor(std::string_view url) const {
    static const std::string none;
    const std::string_view scheme = url.substr(0, url.find("://"));
    if (support::equalsIgnoreCase(scheme, "https")) return httpsProxy;
    if (support::equalsIgnoreCase(scheme, "http")) return httpProxy;
    return none;
  }
};

// From http_proxy (never HTTP_PROXY: a CGI program finds a request's Proxy
// header there), https_proxy or HTTPS_PROXY, all_proxy or ALL_PROXY for either
// scheme that has none of its own, no_proxy or NO_PROXY, and CURL_CA_BUNDLE,
// else SSL_CERT_FILE. The lower-case name wins, and an empty value counts as
// unset.
Network networkFromEnvironment(const EnvLookup& getenv);

}  // namespace quorva::api
