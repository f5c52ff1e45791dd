/*
 * Turns the proxy that the network settings give for the backend's scheme into a host, a port and
 * credentials, or into nothing when the backend goes direct. upstreamProxy looks the proxy up,
 * lets noProxyNames exempt the backend host, and only then hands the proxy text to parseProxy.
 * parseProxy strips the scheme and the credentials and takes the host and port from
 * parseBackendURL. noProxyNames matches each entry as an address range when the host is an
 * address, and as a domain name otherwise. Error messages show the proxy through shownProxy, so
 * that no password reaches them.
 */
#include "proxy/upstream_proxy.h"

#include <arpa/inet.h>

#include <array>
#include <charconv>
#include <cstdint>

#include <fmt/format.h>

#include "support/quote.h"
#include "support/text.h"

namespace quorva::proxy {

namespace {

constexpr int kDefaultProxyPort = 1080;

// An IPv4 or IPv6 address as 16 bytes (IPv4 in the first 4) and its width in bits.
struct Address {
  std::array<unsigned char, 16> bytes{};
  int bits = 0;
};

std::optional<Address> parseAddress(std::string_view text) {
  // Brackets come off so that "[::1]" parses as IPv6.
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
  const std::string s(text);
  Address a;
  if (::inet_pton(AF_INET, s.c_str(), a.bytes.data()) == 1) {
    // bits keeps the families apart, so inRange never compares an IPv4 address with an IPv6 one.
    a.bits = 32;
    return a;
  }
  if (::inet_pton(AF_INET6, s.c_str(), a.bytes.data()) == 1) {
    a.bits = 128;
    return a;
  }
  return std::nullopt;
}

// Whether `host` lies in the address or range `entry` ("10.0.0.0/8").
bool inRange(const Address& host, std::string_view entry) {
  // -1 stands for no "/". A prefix that is not all digits, such as "/8a", makes the entry match
  // nothing.
  int prefix = -1;
  if (auto slash = entry.find('/'); slash != std::string_view::npos) {
    const std::string_view digits = entry.substr(slash + 1);
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), prefix);
    if (ec != std::errc() || end != digits.data() + digits.size()) return false;
    entry = entry.substr(0, slash);
  }
  auto range = parseAddress(entry);
  if (!range || range->bits != host.bits) return false;
  // A missing or too long prefix demands the whole address. For example, "/40" on IPv4 acts as
  // "/32", while "/0" matches every address of that family.
  if (prefix < 0 || prefix > host.bits) prefix = host.bits;
  for (int bit = 0; bit < prefix; ++bit) {
    const int mask = 0x80 >> (bit % 8);
    if ((host.bytes[bit / 8] & mask) != (range->bytes[bit / 8] & mask)) return false;
  }
  return true;
}

bool nameCovers(std::string_view entry, std::string_view host) {
  while (entry.starts_with('.')) entry.remove_prefix(1);
  while (entry.ends_with('.')) entry.remove_suffix(1);
  while (host.ends_with('.')) host.remove_suffix(1);
  if (entry.empty()) return false;
  // "example.com" covers "a.example.com" but not "badexample.com", since the character before the
  // suffix must be ".".
  if (support::equalsIgnoreCase(host, entry)) return true;
  return host.size() > entry.size() && host[host.size() - entry.size() - 1] == '.' &&
         support::equalsIgnoreCase(host.substr(host.size() - entry.size()), entry);
}

// A proxy's address as a message may show it: its credentials, if any, masked.
std::string shownProxy(std::string_view text) {
  const auto sep = text.find("://");
  const auto start = sep == std::string_view::npos ? 0 : sep + 3;
  const auto at = text.substr(0, text.find_first_of("/?#", start)).rfind('@');
  if (at == std::string_view::npos || at < start) return support::quote(text);
  return support::quote(std::string(text.substr(0, start)) + "***" + std::string(text.substr(at)));
}

Result<UpstreamProxy> parseProxy(std::string_view text) {
  std::string_view rest = text;
  // Without "://" the text is taken as an http proxy.
  std::string_view scheme = "http";
  if (auto sep = rest.find("://"); sep != std::string_view::npos) {
    scheme = rest.substr(0, sep);
    rest.remove_prefix(sep + 3);
  }
  if (!support::equalsIgnoreCase(scheme, "http"))
    return fail(fmt::format("proxy {}: the preview reaches the platform only through an http:// proxy",
                            shownProxy(text)));
  rest = rest.substr(0, rest.find_first_of("/?#"));
  UpstreamProxy proxy;
  // The last "@" ends the credentials, so an "@" inside the password stays in them. The user name
  // ends at the first ":".
  if (auto at = rest.rfind('@'); at != std::string_view::npos) {
    const std::string_view userinfo = rest.substr(0, at);
    const auto colon = userinfo.find(':');
    // Credentials in a proxy's address are percent-encoded, as in any URL.
    proxy.user = support::percentDecoded(userinfo.substr(0, colon));
    if (colon != std::string_view::npos) proxy.password = support::percentDecoded(userinfo.substr(colon + 1));
    rest.remove_prefix(at + 1);
  }
  auto hostPort = parseBackendURL("http://" + std::string(rest));
  if (!hostPort) return fail(fmt::format("proxy {}: {}", shownProxy(text), hostPort.error().message));
  proxy.host = std::move(hostPort->host);
  // Only an explicit port counts; otherwise the port parseBackendURL chose for http is ignored.
  // Colons inside brackets don't name a port. For example, "proxy:3128" gives 3128, while "proxy"
  // and "[::1]" give 1080.
  const bool namesPort = rest.starts_with('[') ? rest.find("]:") != std::string_view::npos
                                               : rest.find(':') != std::string_view::npos;
  proxy.port = namesPort ? hostPort->port : kDefaultProxyPort;
  return proxy;
}

}  // namespace

bool noProxyNames(std::string_view noProxy, std::string_view host) {
  const auto address = parseAddress(host);
  std::size_t start = 0;
  while (start < noProxy.size()) {
    // Runs of commas, spaces or tabs leave empty entries, which are skipped.
    std::size_t end = noProxy.find_first_of(", \t", start);
    if (end == std::string_view::npos) end = noProxy.size();
    const std::string_view entry = noProxy.substr(start, end - start);
    start = end + 1;
    if (entry.empty()) continue;
    if (entry == "*") return true;
    // A name entry never covers an address host, and an address entry never covers a name.
    if (address ? inRange(*address, entry) : nameCovers(entry, host)) return true;
  }
  return false;
}

Result<std::optional<UpstreamProxy>> upstreamProxy(const BackendURL& backend, const api::Network& network) {
  const std::string& proxy = network.proxyFor(backend.scheme + "://");
  // no_proxy is checked before parsing, so an unusable proxy fails nothing for a host it exempts.
  if (proxy.empty() || noProxyNames(network.noProxy, backend.host)) return std::nullopt;
  auto parsed = parseProxy(proxy);
  if (!parsed) return std::unexpected(parsed.error());
  return std::optional<UpstreamProxy>(std::move(*parsed));
}

}  // namespace quorva::proxy
