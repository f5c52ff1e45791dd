/*
 * Parses an http or https backend address into a lowercase scheme, a host and a port, dropping any
 * userinfo, path, query and fragment, and rebuilds the origin from those parts.
 */
#include "proxy/backend_url.h"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "support/text.h"

namespace quorva::proxy {

std::string BackendURL::origin() const {
  std::string h = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  return fmt::format("{}://{}:{}", scheme, h, port);
}

Result<BackendURL> parseBackendURL(std::string_view text) {
  auto sep = text.find("://");
  if (sep == std::string_view::npos || sep == 0) return fail("missing protocol scheme in " + std::string(text));
  BackendURL url;
  url.scheme = support::asciiLower(text.substr(0, sep));
  if (url.scheme != "http" && url.scheme != "https")
    return fail(fmt::format("unsupported protocol scheme \"{}\"", url.scheme));
  std::string_view authority = text.substr(sep + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  // The last '@' ends the userinfo, so "a@b@host" leaves just host.
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view portText;
  if (authority.starts_with('[')) {
    auto close = authority.find(']');
    if (close == std::string_view::npos) return fail("missing ']' in host");
    url.host.assign(authority.substr(1, close - 1));
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return fail("invalid character after host");
      portText = after.substr(1);
    }
  } else if (auto colon = authority.find(':'); colon != std::string_view::npos) {
    url.host.assign(authority.substr(0, colon));
    portText = authority.substr(colon + 1);
  } else {
    url.host.assign(authority);
  }
  if (url.host.empty()) return fail("missing host in " + std::string(text));
  // Spaces, control characters and DEL are refused anywhere in the host.
  if (std::ranges::any_of(url.host, [](unsigned char c) { return c <= 0x20 || c == 0x7F; }))
    return fail("invalid character in host");
  url.port = url.scheme == "https" ? 443 : 80;
  if (!portText.empty()) {
    int port = 0;
    auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
    // from_chars must consume the whole text: "80x" and "+80" fail, as do 0 and 70000.
    if (ec != std::errc() || end != portText.data() + portText.size() || port < 1 || port > 65535)
      return fail(fmt::format("invalid port \"{}\"", portText));
    url.port = port;
  }
  return url;
}

}  // namespace quorva::proxy
