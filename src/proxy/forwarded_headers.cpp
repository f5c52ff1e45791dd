/*
 * Decides which header fields cross the proxy in each direction and what the proxy adds. Both
 * direction functions build a ConnectionOwn from the incoming fields (the fixed hop-by-hop names
 * plus every token listed in any Connection field), drop fields that ConnectionOwn claims or that
 * splittable flags, and copy the rest in their original order. The request side gathers
 * X-Forwarded-For values into one field and appends X-Forwarded-For, Host and Accept-Encoding
 * last. admitsAny reads Accept-style lists for acceptsGzip and acceptsHtml, and isOwnHost compares
 * a lowered Host value against three loopback names.
 */
#include "proxy/forwarded_headers.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <initializer_list>

#include "support/text.h"

namespace quorva::proxy {

namespace {

using support::equalsIgnoreCase;

// Fields that belong to one connection, not to the message.
bool hopByHop(std::string_view name) {
  static constexpr std::string_view kNames[] = {
      "connection", "keep-alive", "proxy-connection", "proxy-authenticate", "proxy-authorization",
      "te",         "trailer",    "trailers",         "transfer-encoding",  "upgrade"};
  // Compared without regard to case, so "Keep-Alive" or "TE" match too.
  return std::ranges::any_of(kNames, [&](std::string_view n) { return equalsIgnoreCase(n, name); });
}

std::string withoutSpace(std::string_view text) {
  std::string out(text);
  // The lambda takes unsigned char so that bytes above 127 reach std::isspace as non-negative
  // values.
  std::erase_if(out, [](unsigned char c) { return std::isspace(c); });
  return out;
}

// The items of a comma-separated list, white space removed, empty ones left out.
std::vector<std::string> listItems(std::string_view list) {
  std::vector<std::string> out;
  while (!list.empty()) {
    // find gives npos when no comma is left; clamping to the size makes the last item run to the
    // end, and clamping the removal ends the loop. For "a, ,b", the items are "a", then " " (empty
    // once stripped, skipped), then "b".
    const std::size_t comma = std::min(list.find(','), list.size());
    if (std::string item = withoutSpace(list.substr(0, comma)); !item.empty()) out.push_back(std::move(item));
    list.remove_prefix(std::min(comma + 1, list.size()));
  }
  return out;
}

// Names listed in a Connection field are hop-by-hop too.
std::vector<std::string> connectionTokens(const HeaderFields& fields) {
  std::vector<std::string> out;
  for (const auto& [name, value] : fields) {
    // Every Connection field counts, and the tokens of each are added.
    if (equalsIgnoreCase(name, "Connection")) std::ranges::move(listItems(value), std::back_inserter(out));
  }
  return out;
}

// Whether `name` belongs to the connection the fields came over.
class ConnectionOwn {
 public:
  // Tokens are read once here, so every call checks against the same list.
  explicit ConnectionOwn(const HeaderFields& fields) : listed_(connectionTokens(fields)) {}
  bool operator()(std::string_view name) const {
    return hopByHop(name) ||
           std::ranges::any_of(listed_, [&](const std::string& n) { return equalsIgnoreCase(n, name); });
  }

 private:
  std::vector<std::string> listed_;
};

// A field holding a CR, LF or NUL would be read as two fields (or a cut one)
// by the next parser on its way: such a field crosses in neither direction.
bool splittable(std::string_view name, std::string_view value) {
  auto control = [](char c) { return c == '\r' || c == '\n' || c == '\0'; };
  // The name and the value are both checked; a hit in either drops the field.
  return std::ranges::any_of(name, control) || std::ranges::any_of(value, control);
}

}  // namespace

bool isOwnHost(std::string_view host, int port) {
  // Lowered so "LocalHost" matches. With port 8080, "localhost" and "localhost:8080" match, while
  // "localhost:80" does not.
  const std::string value = support::asciiLower(host);
  const std::string suffix = ":" + std::to_string(port);
  for (std::string_view name : {"127.0.0.1", "localhost", "[::1]"}) {
    if (value == name || value == std::string(name) + suffix) return true;
  }
  return false;
}

namespace {

// Whether a list of Accept or Accept-Encoding items names one of `names`
// without refusing it by a q of 0.
bool admitsAny(std::string_view list, std::initializer_list<std::string_view> names) {
  // Lowered once, so the names passed in must be lowercase to match.
  const std::string value = support::asciiLower(list);
  std::size_t start = 0;
  // The "<=" lets a trailing empty item be read. An empty list yields one empty item, which
  // matches no name, so the result is false.
  while (start <= value.size()) {
    std::size_t comma = value.find(',', start);
    if (comma == std::string::npos) comma = value.size();
    const std::string item = value.substr(start, comma - start);
    start = comma + 1;
    // Only the text before the first ";" is compared, with spaces removed: " gzip ; q=0.5" gives
    // "gzip".
    const std::string name = withoutSpace(item.substr(0, item.find(';')));
    if (std::find(names.begin(), names.end(), name) == names.end()) continue;
    if (auto q = item.find("q="); q != std::string::npos) {
      // A q that reads as 0 (or as no number) skips only this item, so a later one may still
      // admit. "gzip;q=0, *" is admitted by "*".
      if (std::strtod(item.c_str() + q + 2, nullptr) <= 0) continue;
    }
    return true;
  }
  return false;
}

}  // namespace

bool acceptsGzip(std::string_view acceptEncoding) { return admitsAny(acceptEncoding, {"gzip", "x-gzip", "*"}); }

bool acceptsHtml(std::string_view accept) { return admitsAny(accept, {"text/html"}); }

HeaderFields requestHeadersForPlatform(const HeaderFields& browser, std::string_view peer, std::string_view storeHost) {
  const ConnectionOwn connectionOwn(browser);
  HeaderFields out;
  std::string forwardedFor;
  // Only the first Accept-Encoding field is kept; the pointer refers into `browser`, which
  // outlives this function.
  const std::string* acceptEncoding = nullptr;
  auto addForwarded = [&](std::string_view address) {
    forwardedFor += forwardedFor.empty() ? "" : ", ";
    forwardedFor += address;
  };
  for (const auto& field : browser) {
    const auto& [name, value] = field;
    if (splittable(name, value)) continue;
    // Host is dropped here because the proxy sets its own Host at the end.
    if (connectionOwn(name) || equalsIgnoreCase(name, "Host") || equalsIgnoreCase(name, "Content-Length")) continue;
    if (equalsIgnoreCase(name, "Accept-Encoding")) {
      if (!acceptEncoding) acceptEncoding = &value;
    } else if (equalsIgnoreCase(name, "X-Forwarded-For")) {
      addForwarded(value);
    } else {
      out.push_back(field);
    }
  }
  if (!peer.empty()) addForwarded(peer);
  // The field is added only when there is something to send.
  if (!forwardedFor.empty()) out.emplace_back("X-Forwarded-For", std::move(forwardedFor));
  out.emplace_back("Host", storeHost);
  // With no Accept-Encoding field, or one that refuses gzip, the value is "identity".
  out.emplace_back("Accept-Encoding", acceptEncoding && acceptsGzip(*acceptEncoding) ? "gzip" : "identity");
  return out;
}

HeaderFields responseHeadersForBrowser(const HeaderFields& platform, KeepContentLength keepLength) {
  const ConnectionOwn connectionOwn(platform);
  HeaderFields out;
  for (const auto& field : platform) {
    const auto& name = field.first;
    if (splittable(name, field.second)) continue;
    if (connectionOwn(name) || equalsIgnoreCase(name, "Content-Type")) continue;
    // Content-Length passes only when KeepContentLength::yes is given.
    if (keepLength == KeepContentLength::no && equalsIgnoreCase(name, "Content-Length")) continue;
    out.push_back(field);
  }
  return out;
}

}  // namespace quorva::proxy
