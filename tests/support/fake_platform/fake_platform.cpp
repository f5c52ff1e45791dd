#include "fake_platform/fake_platform.h"
#include "fake_platform/storefront_render.h"
#include "starter/zip_builder.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <stdexcept>
#include <thread>

namespace quorva::fake {

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

// Up to this many requests can be inside a handler at once; a further one waits for a free worker.
constexpr std::size_t kWorkers = 64;
// Only these values are accepted for store_type and plan_override when a store is created, and
// anything else, the empty string included, is refused with 422.
const std::vector<std::string> kStoreTypes = {"beauty", "skincare", "serums", "home_decor", "mobile_accessories"};
const std::vector<std::string> kPlans = {"starter", "pro", "enterprise"};

// Compares lengths first and then each byte through tolower; used for header names and host names.
bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Writing to a connection the client already closed raises SIGPIPE, and the
// server library does not ask the kernel to hold it back. A do-nothing handler
// (not SIG_IGN, which child processes would inherit) keeps the test alive.
void onSigpipe(int) {}
// Runs once per process. Only the default disposition, which would end the process, is replaced; a
// handler installed elsewhere, or SIG_IGN, is left as it is.
void guardAgainstSigpipe() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction current {};
    sigaction(SIGPIPE, nullptr, &current);
    if (current.sa_handler != SIG_DFL) return;
    struct sigaction action {};
    action.sa_handler = onSigpipe;
    sigemptyset(&action.sa_mask);
    sigaction(SIGPIPE, &action, nullptr);
  });
}

// Gives the port in host byte order for IPv4 and IPv6. Any other family gives -1, which matches no
// port.
int socketPort(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
  if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
  return -1;
}

// Shuts down this process's server-side connections on `localPort` (those from
// `remotePort` only, when given). The server library offers no handle on a
// request's socket, so the socket is found by its addresses.
void shutDownConnections(int localPort, std::optional<int> remotePort) {
  // Walks the descriptors listed under /proc/self/fd; with ec, a directory that cannot be read
  // ends the loop instead of throwing.
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    int fd = -1;
    try {
      fd = std::stoi(entry.path().filename().string());
    } catch (...) {
      continue;
    }
    sockaddr_storage local{}, peer{};
    socklen_t localLen = sizeof local, peerLen = sizeof peer;
    // getsockname fails on descriptors that are not sockets, so files and pipes drop out here.
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLen) != 0) continue;
    if (socketPort(local) != localPort) continue;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLen) != 0) continue;  // the listener
    if (remotePort && socketPort(peer) != *remotePort) continue;
    // shutdown ends the connection both ways and wakes any blocked read, but leaves the descriptor
    // open with the server library.
    shutdown(fd, SHUT_RDWR);
  }
}

// The server library listens with a backlog of 5: a burst of parallel
// connections overflows it and the kernel drops SYNs, which clients resend only
// after a second. Listening again on the same socket raises the backlog.
void widenBacklog(int localPort) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    int fd = -1;
    try {
      fd = std::stoi(entry.path().filename().string());
    } catch (...) {
      continue;
    }
    int accepting = 0;
    socklen_t len = sizeof accepting;
    // SO_ACCEPTCONN picks out listening sockets, so connected sockets on the same port are left
    // alone.
    if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &accepting, &len) != 0 || !accepting) continue;
    sockaddr_storage local{};
    socklen_t localLen = sizeof local;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLen) != 0) continue;
    // listen on a socket that already listens only changes its backlog, and SOMAXCONN asks for the
    // system's largest.
    if (socketPort(local) == localPort) listen(fd, SOMAXCONN);
  }
}

// Formats in UTC with a Z suffix. "YYYY-MM-DDTHH:MM:SSZ" is 20 characters, which fits the 32-byte
// buffer with its terminator. gmtime_r is used because requests run on many threads.
std::string formatTime(std::chrono::system_clock::time_point t) {
  std::time_t seconds = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buffer;
}

// Percent-encodes every byte except letters, digits and - _ . ~ in upper-case hex, so a space
// becomes %20 and '+' becomes %2B.
std::string urlEncode(std::string_view text) {
  std::string out;
  for (char c : text) {
    auto b = static_cast<unsigned char>(c);
    if (std::isalnum(b) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += c;
    } else {
      out += fmt::format("%{:02X}", b);
    }
  }
  return out;
}

// Lower-cases ASCII letters and digits and turns each run of anything else into one hyphen, with
// none at either end. "My Shop!" gives "my-shop", and a name with no ASCII letter or digit gives
// "store".
std::string slug(std::string_view name) {
  std::string out;
  for (char c : name) {
    auto b = static_cast<unsigned char>(c);
    if (std::isalnum(b) && b < 0x80) {
      out += static_cast<char>(std::tolower(b));
    } else if (!out.empty() && out.back() != '-') {
      out += '-';
    }
  }
  while (!out.empty() && out.back() == '-') out.pop_back();
  return out.empty() ? "store" : out;
}

// A missing member, a member of another type or a non-object all give the empty string, so callers
// cannot tell absent from empty.
std::string stringMember(const json& object, const char* key) {
  if (!object.is_object()) return "";
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : "";
}

// Keeps only the string items of an array member and drops the rest; anything but an array gives
// an empty list.
std::vector<std::string> stringList(const json& object, const char* key) {
  std::vector<std::string> out;
  if (!object.is_object()) return out;
  auto it = object.find(key);
  if (it == object.end() || !it->is_array()) return out;
  for (const auto& item : *it)
    if (item.is_string()) out.push_back(item.get<std::string>());
  return out;
}

// ordered_json keeps members in this insertion order when dumped. The plan goes out as
// plan_override, and a store with no linked theme sends null.
ordered_json storeJSON(const Store& s) {
  ordered_json out;
  out["id"] = s.id;
  out["name"] = s.name;
  out["subdomain"] = s.subdomain;
  out["store_type"] = s.storeType;
  out["plan_override"] = s.plan;
  out["status"] = s.status;
  out["store_url"] = s.storeURL;
  out["tenant_id"] = s.tenantID;
  out["linked_theme_id"] = s.linkedThemeID ? ordered_json(*s.linkedThemeID) : ordered_json(nullptr);
  return out;
}

// A missing publishedAt goes out as null, while an empty s3BasePath leaves its member out
// altogether, so clients see the two differently.
ordered_json themeJSON(const Theme& t) {
  ordered_json out;
  out["id"] = t.id;
  out["name"] = t.name;
  out["role"] = t.role;
  out["version"] = t.version;
  out["source_type"] = t.sourceType;
  out["status"] = t.status;
  out["published_at"] = t.publishedAt ? ordered_json(*t.publishedAt) : ordered_json(nullptr);
  out["created_at"] = t.createdAt;
  out["updated_at"] = t.updatedAt;
  if (!t.s3BasePath.empty()) out["s3_base_path"] = t.s3BasePath;
  return out;
}

// The client secret goes out only with withSecret and only when one exists; in this file only a
// creation passes true, so a secret is shown once.
ordered_json appJSON(const api::DeveloperApp& a, bool withSecret) {
  ordered_json out;
  out["id"] = a.ID;
  out["name"] = a.Name;
  out["handle"] = a.Handle;
  out["tagline"] = a.Tagline;
  out["description"] = a.Description;
  out["app_url"] = a.AppURL;
  out["embedded_url"] = a.EmbeddedURL;
  out["support_url"] = a.SupportURL;
  out["privacy_url"] = a.PrivacyURL;
  out["icon_url"] = a.IconURL;
  out["distribution"] = a.Distribution;
  out["status"] = a.Status;
  out["client_id"] = a.ClientID;
  if (withSecret && !a.ClientSecret.empty()) out["client_secret"] = a.ClientSecret;
  out["redirect_urls"] = a.RedirectURLs;
  out["allowed_origins"] = a.AllowedOrigins;
  out["requested_scopes"] = a.RequestedScopes;
  ordered_json hooks = ordered_json::array();
  for (const auto& w : a.WebhookSubscriptions) hooks.push_back({{"topic", w.Topic}, {"callback_url", w.CallbackURL}});
  out["webhook_subscriptions"] = std::move(hooks);
  ordered_json extensions = ordered_json::array();
  for (const auto& e : a.Extensions) {
    extensions.push_back(
        {{"type", e.Type}, {"name", e.Name}, {"handle", e.Handle}, {"target_url", e.TargetURL}, {"icon", e.Icon}});
  }
  out["extensions"] = std::move(extensions);
  return out;
}

// What a member a body leaves out means: a creation starts from nothing; an
// update, like the platform's, keeps the member's value.
enum class LeftOut { empty, keeps };

// Copies the mutable members of an app from a creation or update body.
void applyMutation(api::DeveloperApp& a, const json& body, LeftOut leftOut) {
  // With LeftOut::empty every member counts as given, so an absent one becomes empty; with keeps,
  // only members present in the body are touched. A present member of the wrong type still counts
  // and becomes empty, so {"name": 5} clears the name.
  auto given = [&](const char* key) { return leftOut == LeftOut::empty || body.contains(key); };
  auto text = [&](const char* key, std::string& field) {
    if (given(key)) field = stringMember(body, key);
  };
  auto list = [&](const char* key, std::vector<std::string>& field) {
    if (given(key)) field = stringList(body, key);
  };
  text("name", a.Name);
  text("handle", a.Handle);
  text("tagline", a.Tagline);
  text("description", a.Description);
  text("app_url", a.AppURL);
  text("embedded_url", a.EmbeddedURL);
  text("support_url", a.SupportURL);
  text("privacy_url", a.PrivacyURL);
  text("icon_url", a.IconURL);
  text("distribution", a.Distribution);
  list("redirect_urls", a.RedirectURLs);
  list("allowed_origins", a.AllowedOrigins);
  list("requested_scopes", a.RequestedScopes);
  // Subscriptions and extensions are replaced as whole lists, never merged. An item that is not an
  // object becomes an entry with all fields empty, since stringMember gives "" for it.
  if (given("webhook_subscriptions")) {
    a.WebhookSubscriptions.clear();
    if (auto it = body.find("webhook_subscriptions"); it != body.end() && it->is_array()) {
      for (const auto& w : *it) a.WebhookSubscriptions.push_back({stringMember(w, "topic"), stringMember(w, "callback_url")});
    }
  }
  if (given("extensions")) {
    a.Extensions.clear();
    if (auto it = body.find("extensions"); it != body.end() && it->is_array()) {
      for (const auto& e : *it) {
        a.Extensions.push_back({stringMember(e, "type"), stringMember(e, "name"), stringMember(e, "handle"),
                                stringMember(e, "target_url"), stringMember(e, "icon")});
      }
    }
  }
}

// Splits on each slash after the first character, which is skipped unread, so paths must start
// with '/'. Empty segments are kept: "/api/a/" gives api, a and "", and "/" gives one empty
// segment.
std::vector<std::string> splitPath(std::string_view path) {
  std::vector<std::string> out;
  std::size_t start = 1;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    out.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// What a handler sends back. unexpected marks an answer no route produced, which stop reports
// unless allowed.
struct Answer {
  int status = 200;
  std::string contentType = "application/json";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  bool unexpected = false;
};

// The body is dumped compactly, in the member order the ordered_json was built with.
Answer jsonAnswer(int status, const ordered_json& body) {
  return Answer{status, "application/json", body.dump(), {}, false};
}

// Errors go out as {"error": message}, so clients find the reason in one member.
Answer errorAnswer(int status, const std::string& message) {
  return jsonAnswer(status, ordered_json{{"error", message}});
}

// The plain-text 404 for anything no route serves. Only this answer sets unexpected; errorAnswer's
// JSON 404s count as served.
Answer unexpectedAnswer() {
  Answer a{404, "text/plain", "404 page not found\n", {}, true};
  return a;
}

// authorizePage replaces {name}, {code} and {link} once each with HTML-escaped text.
const char* kAuthorizePage = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Authorize Quorva CLI</title>
<style>
body { margin: 0; min-height: 100vh; display: flex; align-items: center; justify-content: center;
       background: #1e293b; font-family: system-ui, sans-serif; }
.card { background: #fff; border-radius: 12px; padding: 32px; max-width: 440px; text-align: center;
        box-shadow: 0 10px 30px rgba(0,0,0,.3); }
.code { font-family: monospace; font-size: 28px; letter-spacing: 4px; margin: 16px 0; }
a.button { display: inline-block; background: #16a34a; color: #fff; padding: 12px 24px;
           border-radius: 8px; text-decoration: none; font-weight: 600; }
</style>
</head>
<body>
<div class="card">
<p>Quorva CLI is asking to sign in as {name}.</p>
<p>Check that this code matches the one in your terminal:</p>
<div class="code" id="code">{code}</div>
<a class="button" id="authorize" href="{link}">Authorize</a>
</div>
</body>
</html>
)";

}  // namespace

// Header names match case-insensitively and the first match wins; a missing header gives "", so
// hasHeader is what tells absent from empty.
std::string RecordedRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (equalsIgnoreCase(key, name)) return value;
  return "";
}

bool RecordedRequest::hasHeader(std::string_view name) const {
  return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return equalsIgnoreCase(h.first, name); });
}

// Returns the first part with that name, as a pointer into this request that holds only while the
// request lives and parts is unchanged.
const RecordedPart* RecordedRequest::part(std::string_view name) const {
  for (const auto& p : parts)
    if (p.name == name) return &p;
  return nullptr;
}

// Only what stop's report prints: method with target, the status sent, and whether no route served
// the request.
struct Verdict {
  std::string request;  // "GET /api/...?..."
  int status = 0;
  bool unexpected = false;
};

struct FakePlatform::Impl {
  // Everything one store owns; resets and invalidations only count the matching POSTs so tests can
  // read them.
  struct StoreState {
    Store store;
    std::vector<Theme> themes;
    // Files keyed by theme path such as layout/theme.liquid; the map keeps them sorted, and the
    // GET listing follows that order.
    std::map<std::string, std::string> files;
    // Pages set by tests, keyed by exact request path, served ahead of any rendering.
    std::map<std::string, StorefrontPage> pages;
    int resets = 0;
    int invalidations = 0;
  };
  // An empty method matches any method, and a path ending in '*' matches every path starting with
  // what comes before it.
  struct FaultEntry {
    std::string method;
    std::string path;
    Fault fault;
  };

  // Guards every member below. Handlers lock it per request and the public methods per call, and
  // the helpers marked below expect it held.
  mutable std::mutex mu;
  mutable std::condition_variable changed;  // the log grew, or the platform is stopping

  std::unique_ptr<httplib::Server> server;
  std::thread listener;
  // 0 until start binds; then the bound port, kept for url and for shutting connections at stop.
  int port = 0;
  bool stopping = false;
  // Requests currently waiting out a fault's delay, as read by delayedRequests.
  std::size_t delayed = 0;
  // Requests being answered right now, and the most there ever were at once.
  std::size_t answering = 0;
  std::size_t peakAnswering = 0;

  // Bearer tokens the API accepts; the first one is also what the login page hands out when
  // loginToken is unset.
  std::vector<std::string> tokens;
  std::optional<std::string> loginToken;
  Identity identity;
  std::vector<StoreState> stores;
  std::vector<api::DeveloperApp> apps;
  // When set, app answers are the bare record or list instead of being wrapped in an "app" or
  // "apps" member.
  bool bareApps = false;
  // ZIP bytes for the starter-theme download; unset answers 404.
  std::optional<std::string> skeleton;
  std::vector<Transfer> transfers;
  std::vector<PreviewLink> previewLinks;
  std::vector<FaultEntry> faults;
  std::vector<RecordedRequest> log;
  // What strictness judges at stop: every request since start, kept through clearLog.
  std::vector<Verdict> verdicts;
  std::size_t judged = 0;  // verdicts already reported by an earlier stop
  // Whether stop lets unexpected requests pass, and whether it treats every request as stray.
  bool allowUnexpected = false;
  bool expectNone = false;
  // A fixed seed makes the ids, client ids, secrets and tokens handed out repeat from run to run,
  // given the same order of calls.
  std::mt19937_64 random{0x5eedf00d};
  std::chrono::system_clock::time_point now = std::chrono::system_clock::from_time_t(1768471200);  // 2026-01-15T10:00:00Z

  // --- state helpers; callers hold `mu`.

  std::string uuid() {
    // Shapes two random 64-bit words as a random UUID. The third group's top nibble is forced to 4
    // and the fourth group's top two bits to 10, the version and variant bits such ids carry.
    std::uint64_t a = random(), b = random();
    return fmt::format("{:08x}-{:04x}-{:04x}-{:04x}-{:012x}", a >> 32, (a >> 16) & 0xFFFF, (a & 0x0FFF) | 0x4000,
                       ((b >> 48) & 0x3FFF) | 0x8000, b & 0xFFFFFFFFFFFFULL);
  }

  // Two hex digits per random byte, so hex(16) gives 32 characters; used for preview tokens and
  // app credentials.
  std::string hex(int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out += fmt::format("{:02x}", static_cast<unsigned>(random() & 0xFF));
    return out;
  }

  // Ids are searched before subdomains, so an id wins over another store's equal subdomain. The
  // pointer goes into stores and must not be kept across an addStoreLocked, whose push_back can
  // move the elements.
  StoreState* findStore(const std::string& idOrSubdomain) {
    for (auto& s : stores)
      if (s.store.id == idOrSubdomain) return &s;
    for (auto& s : stores)
      if (s.store.subdomain == idOrSubdomain) return &s;
    return nullptr;
  }

  Theme* findTheme(StoreState& s, const std::string& id) {
    for (auto& t : s.themes)
      if (t.id == id) return &t;
    return nullptr;
  }

  // Finds an app by id only, as a pointer into apps.
  api::DeveloperApp* findApp(const std::string& id) {
    for (auto& a : apps)
      if (a.ID == id) return &a;
    return nullptr;
  }

  // Fills in only what is empty: a new id, a subdomain from the name's slug with -2, -3 and so on
  // appended until unused, a URL under that subdomain and a tenant id. Two stores named "Shop" get
  // shop and shop-2.
  Store addStoreLocked(Store store) {
    if (store.id.empty()) store.id = uuid();
    if (store.subdomain.empty()) {
      std::string base = slug(store.name), candidate = base;
      for (int n = 2; findStore(candidate); ++n) candidate = fmt::format("{}-{}", base, n);
      store.subdomain = candidate;
    }
    if (store.storeURL.empty()) store.storeURL = store.subdomain + ".quorva.store";
    if (store.tenantID.empty()) store.tenantID = uuid();
    stores.push_back(StoreState{store, {}, {}, {}, 0, 0});
    return store;
  }

  // createdAt defaults to the fake clock and updatedAt to createdAt, so a new theme's two times
  // agree.
  Theme addThemeLocked(StoreState& s, Theme theme) {
    if (theme.id.empty()) theme.id = uuid();
    if (theme.createdAt.empty()) theme.createdAt = formatTime(now);
    if (theme.updatedAt.empty()) theme.updatedAt = theme.createdAt;
    s.themes.push_back(theme);
    return theme;
  }

  // Needs exactly "Bearer " with that case and one space, then a non-empty token present in
  // tokens.
  bool authorised(const httplib::Request& req) const {
    std::string value = req.get_header_value("Authorization");
    if (!value.starts_with("Bearer ")) return false;
    std::string token = value.substr(7);
    return !token.empty() && std::find(tokens.begin(), tokens.end(), token) != tokens.end();
  }

  std::optional<Fault> takeFault(const std::string& method, const std::string& path) {
    for (auto& entry : faults) {
      if (!entry.method.empty() && entry.method != method) continue;
      bool prefix = entry.path.ends_with("*");
      bool matches = prefix ? path.starts_with(std::string_view(entry.path).substr(0, entry.path.size() - 1))
                            : path == entry.path;
      if (!matches || entry.fault.times == 0) continue;
      if (entry.fault.times > 0) --entry.fault.times;
      return entry.fault;
    }
    return std::nullopt;
  }

  // The verdict and the log entry are added under one lock so they never disagree. Waiters are
  // woken after it is released, so they can take it at once.
  void append(RecordedRequest request) {
    {
      std::lock_guard lock(mu);
      verdicts.push_back({request.method + " " + request.target(), request.status, request.unexpected});
      log.push_back(std::move(request));
    }
    changed.notify_all();
  }

  // --- request handling

  static RecordedRequest record(const httplib::Request& req, const std::vector<RecordedPart>& parts) {
    RecordedRequest r;
    r.method = req.method;
    r.path = req.path;
    r.rawTarget = req.target;
    r.remotePort = req.remote_port;
    // The query is everything after the first '?' of the raw target, still percent-encoded.
    if (auto q = req.target.find('?'); q != std::string::npos) r.query = req.target.substr(q + 1);
    for (const auto& [key, value] : req.headers) {
      // The server library files the peer's addresses among the headers.
      if (key == "REMOTE_ADDR" || key == "REMOTE_PORT" || key == "LOCAL_ADDR" || key == "LOCAL_PORT") continue;
      r.headers.emplace_back(key, value);
    }
    r.body = req.body;
    r.parts = parts;
    return r;
  }

  // With an empty body only the status, headers and Content-Type go out. Otherwise the body is
  // shared into the provider callback, which the library calls after this returns. With truncate,
  // the full length is still announced but only the first half is sent, for example 10 of 20
  // bytes.
  static void send(httplib::Response& res, Answer answer, bool truncate) {
    res.status = answer.status;
    for (const auto& [key, value] : answer.headers) res.set_header(key, value);
    if (answer.body.empty()) {
      if (!answer.contentType.empty()) res.set_header("Content-Type", answer.contentType);
      return;
    }
    // A content provider sends the bytes as they are: the library compresses
    // plain bodies on its own when the client accepts gzip.
    auto body = std::make_shared<std::string>(std::move(answer.body));
    std::size_t limit = truncate ? body->size() / 2 : body->size();
    res.set_content_provider(body->size(), answer.contentType,
                             [body, limit](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                               if (offset >= limit) return false;  // the library then drops the connection
                               sink.write(body->data() + offset, std::min(length, limit - offset));
                               return true;
                             });
  }

  // Bodies are read here rather than by the library, which would file
  // multipart parts by name and lose their order.
  void handleWithBody(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
    httplib::Request withBody = req;
    std::vector<RecordedPart> parts;
    if (req.is_multipart_form_data()) {
      // The first callback opens a part with its header fields and the second appends data to the
      // latest part, so each part's content follows its own header.
      reader(
          [&](const httplib::MultipartFormData& part) {
            parts.push_back({part.name, part.filename, part.content_type, ""});
            return true;
          },
          [&](const char* data, std::size_t length) {
            parts.back().content.append(data, length);
            return true;
          });
      // Handlers read parts through has_file and get_file_value, so the parts are also filed by
      // name on the copy; parts keeps their arrival order for the log.
      for (const auto& p : parts) withBody.files.emplace(p.name, httplib::MultipartFormData{p.name, p.content, p.filename, p.contentType});
    } else {
      // Any other body is read whole into the copied request before handling.
      reader([&](const char* data, std::size_t length) {
        withBody.body.append(data, length);
        return true;
      });
    }
    handle(withBody, res, parts);
  }

  // Counts a request as being answered from when its body has arrived until its answer is ready.
  struct Answering {
    // The count and the peak change in one locked step, so the peak never misses a count.
    explicit Answering(Impl& impl) : impl(impl) {
      std::lock_guard lock(impl.mu);
      impl.peakAnswering = std::max(impl.peakAnswering, ++impl.answering);
    }
    // Runs on every way out of handle, including early returns and exceptions, so answering goes
    // back down.
    ~Answering() {
      std::lock_guard lock(impl.mu);
      --impl.answering;
    }
    Impl& impl;
  };

  // The fault is taken under the lock, and the delay then waits on changed, which releases it so
  // other requests go on meanwhile. stop sets stopping and wakes every delayed request, so none
  // holds shutdown up for its full delay.
  void handle(const httplib::Request& req, httplib::Response& res, const std::vector<RecordedPart>& parts = {}) {
    Answering counted(*this);
    RecordedRequest rec = record(req, parts);
    std::optional<Fault> fault;
    {
      std::lock_guard lock(mu);
      fault = takeFault(rec.method, rec.path);
    }
    if (fault && fault->delay.count() > 0) {
      std::unique_lock lock(mu);
      ++delayed;
      changed.wait_for(lock, fault->delay, [&] { return stopping; });
      --delayed;
    }
    // A dropped connection is logged with status 0 and gets no answer; only this request's
    // connection, found by its local and remote ports, is shut.
    if (fault && fault->dropConnection) {
      rec.status = 0;
      append(std::move(rec));
      shutDownConnections(req.local_port, req.remote_port);
      return;
    }
    Answer answer;
    // A fault with a non-zero status replaces routing entirely, so the request changes no state.
    if (fault && fault->status != 0) {
      answer = Answer{fault->status, fault->contentType, fault->body, fault->headers, false};
    } else {
      // A handler that throws becomes a 500 naming the exception instead of reaching the server
      // library.
      try {
        answer = route(req);
      } catch (const std::exception& e) {
        answer = errorAnswer(500, std::string("fake platform failed: ") + e.what());
      }
    }
    rec.status = answer.status;
    rec.unexpected = answer.unexpected;
    append(std::move(rec));  // before the answer leaves, so a client never sees an unlogged answer
    send(res, std::move(answer), fault && fault->truncateBody);
  }

  // The login callback and the starter download need no token. Other /api/ paths must belong to a
  // known family before the token is checked, so an unknown path answers the unexpected 404 even
  // without a token. Everything outside /api/ goes to storefront.
  Answer route(const httplib::Request& req) {
    const std::string& path = req.path;
    if (path == "/auth/cli/callback") return req.method == "GET" ? authorizePage(req) : unexpectedAnswer();
    if (!path.starts_with("/api/")) return storefront(req);

    auto seg = splitPath(path);  // "api", ...
    const std::string& m = req.method;
    if (seg.size() == 4 && seg[1] == "marketplace" && seg[2] == "themes" && seg[3] == "skeleton") {
      if (m != "GET") return unexpectedAnswer();
      std::lock_guard lock(mu);
      if (!skeleton) return errorAnswer(404, "starter theme not available");
      return Answer{200, "application/zip", *skeleton, {}, false};
    }

    // Past this check seg has at least 3 elements. dashboard/me answers only GET, and the apps and
    // stores routes check the rest of the path themselves.
    bool known = (seg.size() == 3 && seg[1] == "dashboard" && seg[2] == "me") ||
                 (seg.size() >= 3 && seg[1] == "developer" && (seg[2] == "stores" || seg[2] == "apps"));
    if (!known) return unexpectedAnswer();

    std::lock_guard lock(mu);
    if (!authorised(req)) return errorAnswer(401, "invalid or missing token");

    if (seg[1] == "dashboard") return m == "GET" ? me() : unexpectedAnswer();
    if (seg[2] == "apps") return appsRoute(req, seg);
    return storesRoute(req, seg);
  }

  Answer me() const {
    ordered_json out;
    out["id"] = identity.id;
    out["email"] = identity.email;
    out["first_name"] = identity.firstName;
    out["last_name"] = identity.lastName;
    out["is_developer"] = identity.isDeveloper;
    return jsonAnswer(200, out);
  }

  // seg holds api, developer and stores, then a store id or subdomain and an action. The store is
  // looked up once, and each branch decides whether a missing store answers 404 or the request is
  // unexpected first.
  Answer storesRoute(const httplib::Request& req, const std::vector<std::string>& seg) {
    const std::string& m = req.method;
    if (seg.size() == 3) {
      if (m == "GET") {
        ordered_json list = ordered_json::array();
        for (const auto& s : stores) list.push_back(storeJSON(s.store));
        return jsonAnswer(200, ordered_json{{"stores", list}});
      }
      if (m == "POST") return createStore(req);
      return unexpectedAnswer();
    }

    // seg has at least 4 elements here, since size 3 returned above; likewise seg[4] below exists
    // because size 4 returned.
    StoreState* s = findStore(seg[3]);
    auto missing = [] { return errorAnswer(404, "store not found"); };

    if (seg.size() == 4) {
      if (m != "GET") return unexpectedAnswer();
      if (!s) return missing();
      return jsonAnswer(200, ordered_json{{"store", storeJSON(s->store)}, {"store_url", s->store.storeURL}});
    }

    const std::string& action = seg[4];
    // reset and invalidate-cache only count their calls, while transfer and preview-link check a
    // JSON body. A POST with another action falls through to the themes and files checks.
    if (seg.size() == 5 && m == "POST") {
      if (action == "reset") {
        if (!s) return missing();
        ++s->resets;
        return jsonAnswer(200, ordered_json{{"message", "Store reset started"}});
      }
      if (action == "invalidate-cache") {
        if (!s) return missing();
        ++s->invalidations;
        return jsonAnswer(200, ordered_json{{"message", "Cache invalidated"}});
      }
      if (action == "transfer") return transfer(req, s);
      if (action == "preview-link") return previewLink(req, s);
    }
    if (action == "themes") return themesRoute(req, seg, s);
    if (action == "files") return filesRoute(req, seg, s);
    return unexpectedAnswer();
  }

  // Checks run in order, name then store_type then plan_override, and the first failure is
  // reported. A store created here comes with one live marketplace theme, published at the fake
  // clock's time.
  Answer createStore(const httplib::Request& req) {
    json body = json::parse(req.body, nullptr, false);
    if (!body.is_object()) return errorAnswer(400, "invalid JSON body");
    std::string name = stringMember(body, "name");
    std::string type = stringMember(body, "store_type");
    std::string plan = stringMember(body, "plan_override");
    if (name.empty()) return errorAnswer(422, "name is required");
    if (std::find(kStoreTypes.begin(), kStoreTypes.end(), type) == kStoreTypes.end()) {
      return errorAnswer(422, fmt::format("invalid store_type \"{}\"", type));
    }
    if (std::find(kPlans.begin(), kPlans.end(), plan) == kPlans.end()) {
      return errorAnswer(422, fmt::format("invalid plan_override \"{}\"", plan));
    }
    Store store;
    store.name = name;
    store.storeType = type;
    store.plan = plan;
    store = addStoreLocked(store);
    Theme live;
    live.role = "live";
    live.sourceType = "marketplace";
    live.publishedAt = formatTime(now);
    // stores.back() is the store addStoreLocked just pushed.
    addThemeLocked(stores.back(), live);
    return jsonAnswer(201, ordered_json{{"store", storeJSON(store)},
                                        {"store_url", store.storeURL},
                                        {"message", "Dev store created"}});
  }

  // Only an '@' is required in merchant_email; the invitation is just recorded in transfers for
  // tests to read.
  Answer transfer(const httplib::Request& req, StoreState* s) {
    if (!s) return errorAnswer(404, "store not found");
    json body = json::parse(req.body, nullptr, false);
    if (!body.is_object()) return errorAnswer(400, "invalid JSON body");
    std::string email = stringMember(body, "merchant_email");
    if (email.find('@') == std::string::npos) return errorAnswer(422, "a valid merchant_email is required");
    transfers.push_back({s->store.id, email});
    return jsonAnswer(200, ordered_json{{"transfer", {{"status", "pending"}, {"merchant_email", email}}},
                                        {"message", fmt::format("Transfer invitation sent to {}", email)}});
  }

  // expires_in_days must be a JSON integer from 1 to 30, so 7.0 or "7" are refused. expires_at is
  // the fake clock plus 24 hours per day, 168 hours for 7, and expires_in reads "7 days", or "1
  // day" for one.
  Answer previewLink(const httplib::Request& req, StoreState* s) {
    if (!s) return errorAnswer(404, "store not found");
    json body = json::parse(req.body, nullptr, false);
    if (!body.is_object()) return errorAnswer(400, "invalid JSON body");
    auto it = body.find("expires_in_days");
    if (it == body.end() || !it->is_number_integer()) return errorAnswer(422, "expires_in_days must be an integer");
    long long days = it->get<long long>();
    if (days < 1 || days > 30) return errorAnswer(422, "expires_in_days must be between 1 and 30");
    std::string token = hex(16);
    previewLinks.push_back({s->store.id, days, token});
    ordered_json out;
    out["preview_url"] = fmt::format("https://{}/?preview_token={}", s->store.storeURL, token);
    out["token"] = token;
    out["expires_at"] = formatTime(now + std::chrono::hours(24 * days));
    out["expires_in"] = fmt::format("{} day{}", days, days == 1 ? "" : "s");
    return jsonAnswer(201, out);
  }

  // seg adds the theme id at [5] and an action at [6]. Method and shape are checked before the
  // store, so a wrong method is unexpected even for an unknown store.
  Answer themesRoute(const httplib::Request& req, const std::vector<std::string>& seg, StoreState* s) {
    const std::string& m = req.method;
    bool known = (seg.size() == 5 && m == "GET") || (seg.size() == 6 && (m == "GET" || m == "DELETE")) ||
                 (seg.size() == 7 && m == "POST" && (seg[6] == "publish" || seg[6] == "duplicate")) ||
                 (seg.size() == 7 && m == "PUT" && seg[6] == "rename");
    if (!known) return unexpectedAnswer();
    if (!s) return errorAnswer(404, "store not found");
    if (seg.size() == 5) {
      ordered_json list = ordered_json::array();
      for (const auto& t : s->themes) list.push_back(themeJSON(t));
      return jsonAnswer(200, ordered_json{{"themes", list}});
    }
    Theme* t = findTheme(*s, seg[5]);
    if (!t) return errorAnswer(404, "theme not found");
    if (seg.size() == 6 && m == "GET") return jsonAnswer(200, ordered_json{{"theme", themeJSON(*t)}, {"role", t->role}});
    if (seg.size() == 6) {  // DELETE
      // get_param_value reads the query string; any value other than exactly "true" keeps the live
      // theme.
      if (t->role == "live" && req.get_param_value("force") != "true") {
        return errorAnswer(422, "cannot delete the live theme without force");
      }
      // The id is copied first because erase_if moves elements, after which t no longer points at
      // this theme.
      std::string id = t->id;
      std::erase_if(s->themes, [&](const Theme& x) { return x.id == id; });
      return jsonAnswer(200, ordered_json{{"message", "Theme deleted"}});
    }
    const std::string& action = seg[6];
    if (action == "publish") {
      // Publishing the live theme changes nothing and still answers 200. Otherwise every live
      // theme is unpublished before t goes live, so exactly one is live afterwards.
      if (t->role == "live") {
        return jsonAnswer(200, ordered_json{{"message", fmt::format("Theme \"{}\" is already live", t->name)},
                                            {"theme", themeJSON(*t)}});
      }
      for (auto& other : s->themes)
        if (other.role == "live") other.role = "unpublished";
      t->role = "live";
      t->publishedAt = formatTime(now);
      t->updatedAt = formatTime(now);
      return jsonAnswer(200, ordered_json{{"message", fmt::format("Theme \"{}\" is now live", t->name)},
                                          {"theme", themeJSON(*t)}});
    }
    // Only duplicate and rename reach here, and both need a JSON object body; {} duplicates under
    // the default name.
    json body = json::parse(req.body, nullptr, false);
    if (!body.is_object()) return errorAnswer(400, "invalid JSON body");
    if (action == "duplicate") {
      // Clearing the id and the times lets addThemeLocked give the copy a new id and the fake
      // clock's time. An empty or missing name gives "Copy of " plus the original name.
      Theme copy = *t;
      copy.id.clear();
      copy.createdAt.clear();
      copy.updatedAt.clear();
      copy.role = "unpublished";
      copy.sourceType = "duplicate";
      copy.publishedAt.reset();
      std::string name = stringMember(body, "name");
      copy.name = name.empty() ? "Copy of " + t->name : name;
      copy = addThemeLocked(*s, copy);
      return jsonAnswer(201, ordered_json{{"message", fmt::format("Theme duplicated as \"{}\"", copy.name)},
                                          {"theme", themeJSON(copy)}});
    }
    // rename
    std::string name = stringMember(body, "name");
    if (name.empty()) return errorAnswer(422, "name is required");
    t->name = name;
    t->updatedAt = formatTime(now);
    return jsonAnswer(200, ordered_json{{"message", fmt::format("Theme renamed to \"{}\"", name)},
                                        {"theme", themeJSON(*t)}});
  }

  // A listing entry's key is the store id, a slash and the path. An upload is multipart with
  // "path" and "file" parts read by name, and uploading to an existing path replaces its content.
  Answer filesRoute(const httplib::Request& req, const std::vector<std::string>& seg, StoreState* s) {
    const std::string& m = req.method;
    if (seg.size() == 5) {
      if (m != "GET" && m != "PUT") return unexpectedAnswer();
      if (!s) return errorAnswer(404, "store not found");
      if (m == "GET") {
        ordered_json list = ordered_json::array();
        for (const auto& [path, content] : s->files) {
          list.push_back({{"key", s->store.id + "/" + path}, {"path", path}, {"size", content.size()}});
        }
        return jsonAnswer(200, ordered_json{{"files", list}});
      }
      // path is checked before file, so a request lacking both reports the path.
      if (!req.has_file("path") || req.get_file_value("path").content.empty()) {
        return errorAnswer(400, "path is required");
      }
      if (!req.has_file("file")) return errorAnswer(400, "file is required");
      std::string path = req.get_file_value("path").content;
      std::string content = req.get_file_value("file").content;
      std::size_t size = content.size();
      s->files[path] = std::move(content);
      return jsonAnswer(200, ordered_json{{"message", "File uploaded"},
                                          {"file", {{"key", s->store.id + "/" + path}, {"path", path}, {"size", size}}}});
    }
    if (m != "GET" && m != "DELETE") return unexpectedAnswer();
    if (!s) return errorAnswer(404, "store not found");
    // Everything after ".../files/" is the file's path, slashes included.
    std::string prefix = "/api/developer/stores/" + seg[3] + "/files/";
    // The prefix is rebuilt from seg[3] as sent, id or subdomain, so its length matches req.path:
    // /api/developer/stores/s1/files/layout/theme.liquid leaves layout/theme.liquid.
    std::string path = req.path.substr(prefix.size());
    auto it = s->files.find(path);
    if (it == s->files.end()) return errorAnswer(404, "file not found");
    // A file's content goes back as raw bytes rather than JSON.
    if (m == "GET") return Answer{200, "application/octet-stream", it->second, {}, false};
    s->files.erase(it);
    return jsonAnswer(200, ordered_json{{"message", "File deleted"}});
  }

  Answer appsRoute(const httplib::Request& req, const std::vector<std::string>& seg) {
    const std::string& m = req.method;
    // one wraps a record in an "app" member unless bareApps is set; the list below is wrapped in
    // "apps" the same way.
    auto one = [&](const api::DeveloperApp& a, int status, bool withSecret) {
      ordered_json record = appJSON(a, withSecret);
      return jsonAnswer(status, bareApps ? record : ordered_json{{"app", record}});
    };
    if (seg.size() == 3) {
      if (m == "GET") {
        ordered_json list = ordered_json::array();
        for (const auto& a : apps) list.push_back(appJSON(a, false));
        return jsonAnswer(200, bareApps ? list : ordered_json{{"apps", list}});
      }
      if (m != "POST") return unexpectedAnswer();
      json body = json::parse(req.body, nullptr, false);
      if (!body.is_object()) return errorAnswer(400, "invalid JSON body");
      api::DeveloperApp a;
      // A creation takes every member from the body, absent ones empty, then needs a name, a
      // handle, and a handle no other app has.
      applyMutation(a, body, LeftOut::empty);
      if (a.Name.empty() || a.Handle.empty()) return errorAnswer(422, "name and handle are required");
      for (const auto& other : apps)
        if (other.Handle == a.Handle) return errorAnswer(422, fmt::format("handle \"{}\" is already taken", a.Handle));
      // The id, draft status and credentials come only after validation, so a refused creation
      // draws no random numbers and later ids stay the same.
      a.ID = uuid();
      a.Status = "draft";
      a.ClientID = "qci_" + hex(12);
      a.ClientSecret = "qcs_" + hex(24);
      apps.push_back(a);
      return one(a, 201, true);
    }
    if (seg.size() != 4 || (m != "GET" && m != "PUT")) return unexpectedAnswer();
    api::DeveloperApp* a = findApp(seg[3]);
    if (!a) return errorAnswer(404, "app not found");
    if (m == "GET") return one(*a, 200, false);
    json body = json::parse(req.body, nullptr, false);
    if (!body.is_object()) return errorAnswer(400, "invalid JSON body");
    // The update is applied to a copy and stored only once it validates, so a refused update
    // leaves the app unchanged; the handle check skips the app itself.
    api::DeveloperApp updated = *a;
    applyMutation(updated, body, LeftOut::keeps);
    if (updated.Name.empty() || updated.Handle.empty()) return errorAnswer(422, "name and handle are required");
    for (const auto& other : apps) {
      if (other.ID != updated.ID && other.Handle == updated.Handle) {
        return errorAnswer(422, fmt::format("handle \"{}\" is already taken", updated.Handle));
      }
    }
    *a = updated;
    return one(*a, 200, false);
  }

  // port must be one to five digits within 1 to 65535. The length limit keeps stoi from
  // overflowing, and "99999" passes the digit test but fails the range. Without loginToken or any
  // accepted token the page answers 503.
  Answer authorizePage(const httplib::Request& req) {
    std::string portText = req.get_param_value("port");
    std::string code = req.get_param_value("code");
    int callbackPort = 0;
    bool valid = !portText.empty() && portText.size() <= 5 &&
                 std::all_of(portText.begin(), portText.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (valid) callbackPort = std::stoi(portText);
    if (!valid || callbackPort < 1 || callbackPort > 65535) {
      return Answer{400, "text/plain; charset=utf-8", "invalid port\n", {}, false};
    }
    // mu is taken only here, since route returns before locking for this path.
    std::lock_guard lock(mu);
    std::string token = loginToken ? *loginToken : (tokens.empty() ? "" : tokens.front());
    if (token.empty()) return Answer{503, "text/plain; charset=utf-8", "no token to hand out\n", {}, false};
    // The link points at the CLI's local listener on the given port and carries the token
    // percent-encoded.
    std::string link = fmt::format("http://127.0.0.1:{}/callback?token={}", callbackPort, urlEncode(token));
    // As a platform that binds the callback to the login would, the state comes back as it went.
    if (req.has_param("state")) link += "&state=" + urlEncode(req.get_param_value("state"));
    std::string page = kAuthorizePage;
    // Replaces only the first occurrence of the placeholder, in the order the calls below run.
    auto replace = [&](std::string_view key, const std::string& value) {
      if (auto at = page.find(key); at != std::string::npos) page.replace(at, key.size(), value);
    };
    replace("{name}", escapeHTML(identity.firstName + " " + identity.lastName));
    replace("{code}", escapeHTML(code));
    replace("{link}", escapeHTML(link));
    return Answer{200, "text/html; charset=utf-8", page, {}, false};
  }

  Answer storefront(const httplib::Request& req) {
    std::string host = req.get_header_value("Host");
    // The port is cut from Host unless the host holds a ']', as a bracketed IPv6 address does:
    // "a.b:8080" becomes "a.b".
    if (auto colon = host.rfind(':'); colon != std::string::npos && host.find(']') == std::string::npos) {
      host.erase(colon);
    }
    std::lock_guard lock(mu);
    StoreState* s = nullptr;
    // Each store URL is reduced to a host by dropping any scheme and everything from the first
    // '/', then compared case-insensitively; the first match serves. An empty Host matches no
    // store and answers unexpected.
    for (auto& candidate : stores) {
      std::string storeHost = candidate.store.storeURL;
      if (auto scheme = storeHost.find("://"); scheme != std::string::npos) storeHost.erase(0, scheme + 3);
      if (auto slash = storeHost.find('/'); slash != std::string::npos) storeHost.erase(slash);
      if (!host.empty() && equalsIgnoreCase(storeHost, host)) {
        s = &candidate;
        break;
      }
    }
    if (!s) return unexpectedAnswer();
    // A page set for the exact path wins. Next, a store holding layout/theme.liquid is rendered
    // from its files. Last comes a built-in page with the store name and path, both HTML-escaped.
    if (auto page = s->pages.find(req.path); page != s->pages.end()) {
      return Answer{page->second.status, page->second.contentType, page->second.body, page->second.headers, false};
    }
    if (s->files.contains("layout/theme.liquid")) {
      return Answer{200, "text/html; charset=utf-8", renderStorefront(s->files, s->store.name, req.path), {}, false};
    }
    std::string name = escapeHTML(s->store.name);
    std::string page = fmt::format(
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>{0}</title>\n"
        "<link rel=\"stylesheet\" href=\"/cdn/shop/t/1/assets/theme.css?v=1\">\n</head>\n"
        "<body><h1>{0}</h1><p>{1}</p>\n<script src=\"/cdn/shop/t/1/assets/theme.js?v=1\"></script>\n</body></html>\n",
        name, escapeHTML(req.path));
    return Answer{200, "text/html; charset=utf-8", page, {}, false};
  }
};

FakePlatform::FakePlatform() : impl_(std::make_unique<Impl>()) {}

// Stopping here also reports stray requests to the test that is still running.
FakePlatform::~FakePlatform() { stop(); }

// A second start without stop throws, and port 0 binds any free port. The handlers capture the
// Impl pointer, so stop must end the server before impl_ goes away, which the destructor does.
void FakePlatform::start(int port) {
  guardAgainstSigpipe();
  if (impl_->server) throw std::runtime_error("fake platform already started");
  auto server = std::make_unique<httplib::Server>();
  // Delayed answers hold their worker, so the pool is large enough that a few
  // slow routes cannot starve the others.
  server->new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
  // A connection carries at most 100 requests before the server closes it.
  server->set_keep_alive_max_count(100);
  // Accepted sockets inherit these from the listener. Without TCP_NODELAY an
  // answer's headers and body, written separately, meet the peer's delayed ACK.
  server->set_socket_options([](socket_t sock) {
    int on = 1;
    // SO_REUSEADDR lets a fixed port be bound again right after an earlier platform released it.
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  });
  auto handler = [impl = impl_.get()](const httplib::Request& req, httplib::Response& res) { impl->handle(req, res); };
  auto bodyHandler = [impl = impl_.get()](const httplib::Request& req, httplib::Response& res,
                                          const httplib::ContentReader& reader) { impl->handleWithBody(req, res, reader); };
  // Every path for these methods goes to one handler that routes itself. GET and OPTIONS are
  // registered without a content reader; the rest read their bodies through handleWithBody.
  server->Get(".*", handler);
  server->Options(".*", handler);
  server->Post(".*", bodyHandler);
  server->Put(".*", bodyHandler);
  server->Delete(".*", bodyHandler);
  server->Patch(".*", bodyHandler);

  // bind_to_any_port returns the chosen port or a non-positive value, while bind_to_port only
  // reports success, so on success the requested port is kept.
  int bound = port == 0 ? server->bind_to_any_port("127.0.0.1") : (server->bind_to_port("127.0.0.1", port) ? port : -1);
  if (bound <= 0) throw std::runtime_error(fmt::format("fake platform: cannot listen on 127.0.0.1:{}", port));
  // The socket already listens once bound, so widenBacklog finds it by SO_ACCEPTCONN before the
  // accept loop starts.
  widenBacklog(bound);
  {
    std::lock_guard lock(impl_->mu);
    // stopping is cleared so a platform restarted after stop delays its faulted requests again.
    impl_->stopping = false;
    impl_->port = bound;
  }
  impl_->server = std::move(server);
  // done is shared with the thread, so the wait below also ends when listen_after_bind returns at
  // once.
  auto done = std::make_shared<std::atomic<bool>>(false);
  impl_->listener = std::thread([s = impl_->server.get(), done] {
    s->listen_after_bind();
    *done = true;
  });
  // The library's stop() does nothing until its accept loop is running, so a
  // platform stopped right after start would otherwise never stop.
  while (!impl_->server->is_running() && !*done) std::this_thread::yield();
}

// The order matters. stopping wakes delayed requests, and server->stop ends the accept loop.
// Shutting connections frees workers held by idle keep-alive, then the listener is joined and the
// report comes last. Calling it on a platform never started does nothing, and a stopped platform
// can be started again.
void FakePlatform::stop() {
  if (!impl_->server) return;
  {
    std::lock_guard lock(impl_->mu);
    impl_->stopping = true;
  }
  impl_->changed.notify_all();
  impl_->server->stop();
  // Idle keep-alive connections would hold their workers until they time out.
  shutDownConnections(impl_->port, std::nullopt);
  if (impl_->listener.joinable()) impl_->listener.join();
  impl_->server.reset();
  reportStrayRequests();
}

// Read when the report runs, so it also covers requests made before the call; it stays set for the
// platform's lifetime.
void FakePlatform::allowUnexpectedRequests() {
  std::lock_guard lock(impl_->mu);
  impl_->allowUnexpected = true;
}

// Stays set, so every request judged by this and any later stop counts as stray, including ones
// made before the call.
void FakePlatform::expectNoRequests() {
  std::lock_guard lock(impl_->mu);
  impl_->expectNone = true;
}

// Only verdicts after judged are examined, so a platform stopped twice reports each request once.
// With expectNone every request is stray; otherwise only unexpected ones are, unless allowed. The
// lock is released before ADD_FAILURE runs.
void FakePlatform::reportStrayRequests() {
  std::vector<std::string> stray;
  bool expectNone;
  {
    std::lock_guard lock(impl_->mu);
    expectNone = impl_->expectNone;
    for (std::size_t i = impl_->judged; i < impl_->verdicts.size(); ++i) {
      const Verdict& v = impl_->verdicts[i];
      if (expectNone || (v.unexpected && !impl_->allowUnexpected)) {
        stray.push_back(fmt::format("  {} (answered {})", v.request, v.status));
      }
    }
    impl_->judged = impl_->verdicts.size();
  }
  // Outside a running test (the standalone platform) there is nobody to tell.
  if (stray.empty() || ::testing::UnitTest::GetInstance()->current_test_info() == nullptr) return;
  if (expectNone) {
    ADD_FAILURE() << "fake platform: the test expects no request, but " << stray.size() << " arrived:\n"
                  << fmt::format("{}", fmt::join(stray, "\n"));
  } else {
    ADD_FAILURE() << "fake platform: " << stray.size() << " request(s) no route serves:\n"
                  << fmt::format("{}", fmt::join(stray, "\n"))
                  << "\n(a test that sends them on purpose calls allowUnexpectedRequests())";
  }
}

int FakePlatform::port() const {
  std::lock_guard lock(impl_->mu);
  return impl_->port;
}

// The base URL clients use, with port 0 until start.
std::string FakePlatform::url() const { return fmt::format("http://127.0.0.1:{}", port()); }

// Takes effect from the next request, since authorised reads tokens each time.
void FakePlatform::acceptToken(const std::string& token) {
  std::lock_guard lock(impl_->mu);
  impl_->tokens.push_back(token);
}

void FakePlatform::revokeTokens() {
  std::lock_guard lock(impl_->mu);
  impl_->tokens.clear();
}

// Only the login page hands this token out; it is not added to the accepted tokens.
void FakePlatform::setLoginToken(const std::string& token) {
  std::lock_guard lock(impl_->mu);
  impl_->loginToken = token;
}

void FakePlatform::setIdentity(Identity identity) {
  std::lock_guard lock(impl_->mu);
  impl_->identity = std::move(identity);
}

Identity FakePlatform::identity() const {
  std::lock_guard lock(impl_->mu);
  return impl_->identity;
}

// Empty id, subdomain, URL and tenant id are filled in, and the returned Store carries them.
Store FakePlatform::addStore(Store store) {
  std::lock_guard lock(impl_->mu);
  return impl_->addStoreLocked(std::move(store));
}

std::optional<Store> FakePlatform::store(const std::string& idOrSubdomain) const {
  std::lock_guard lock(impl_->mu);
  auto* s = impl_->findStore(idOrSubdomain);
  if (!s) return std::nullopt;
  return s->store;
}

std::vector<Store> FakePlatform::stores() const {
  std::lock_guard lock(impl_->mu);
  std::vector<Store> out;
  for (const auto& s : impl_->stores) out.push_back(s.store);
  return out;
}

// The store may be named by id or subdomain; an unknown one throws invalid_argument.
Theme FakePlatform::addTheme(const std::string& storeID, Theme theme) {
  std::lock_guard lock(impl_->mu);
  auto* s = impl_->findStore(storeID);
  if (!s) throw std::invalid_argument("fake platform: no store " + storeID);
  return impl_->addThemeLocked(*s, std::move(theme));
}

// Returns a copy, and an unknown store gives an empty list instead of throwing.
std::vector<Theme> FakePlatform::themes(const std::string& storeID) const {
  std::lock_guard lock(impl_->mu);
  auto* s = impl_->findStore(storeID);
  return s ? s->themes : std::vector<Theme>{};
}

// Writing layout/theme.liquid switches that store's storefront from the built-in page to rendering
// its files.
void FakePlatform::putFile(const std::string& storeID, const std::string& path, std::string content) {
  std::lock_guard lock(impl_->mu);
  auto* s = impl_->findStore(storeID);
  if (!s) throw std::invalid_argument("fake platform: no store " + storeID);
  s->files[path] = std::move(content);
}

std::optional<std::string> FakePlatform::file(const std::string& storeID, const std::string& path) const {
  std::lock_guard lock(impl_->mu);
  auto* s = impl_->findStore(storeID);
  if (!s) return std::nullopt;
  auto it = s->files.find(path);
  if (it == s->files.end()) return std::nullopt;
  return it->second;
}

std::map<std::string, std::string> FakePlatform::files(const std::string& storeID) const {
  std::lock_guard lock(impl_->mu);
  auto* s = impl_->findStore(storeID);
  return s ? s->files : std::map<std::string, std::string>{};
}

// An unknown store counts 0, as for cacheInvalidations.
int FakePlatform::resetCount(const std::string& storeID) const {
  std::lock_guard lock(impl_->mu);
  auto* s = impl_->findStore(storeID);
  return s ? s->resets : 0;
}

int FakePlatform::cacheInvalidations(const std::string& storeID) const {
  std::lock_guard lock(impl_->mu);
  auto* s = impl_->findStore(storeID);
  return s ? s->invalidations : 0;
}

std::vector<Transfer> FakePlatform::transfers() const {
  std::lock_guard lock(impl_->mu);
  return impl_->transfers;
}

std::vector<PreviewLink> FakePlatform::previewLinks() const {
  std::lock_guard lock(impl_->mu);
  return impl_->previewLinks;
}

// Matched against the request path without its query, ahead of any rendering.
void FakePlatform::setStorefrontPage(const std::string& storeID, const std::string& path, StorefrontPage page) {
  std::lock_guard lock(impl_->mu);
  auto* s = impl_->findStore(storeID);
  if (!s) throw std::invalid_argument("fake platform: no store " + storeID);
  s->pages[path] = std::move(page);
}

// Unlike the POST route, nothing is validated and no client secret is made; only an empty id and
// client id are filled in.
api::DeveloperApp FakePlatform::addApp(api::DeveloperApp app) {
  std::lock_guard lock(impl_->mu);
  if (app.ID.empty()) app.ID = impl_->uuid();
  if (app.ClientID.empty()) app.ClientID = "qci_" + impl_->hex(12);
  impl_->apps.push_back(app);
  return app;
}

std::vector<api::DeveloperApp> FakePlatform::apps() const {
  std::lock_guard lock(impl_->mu);
  return impl_->apps;
}

std::optional<api::DeveloperApp> FakePlatform::app(const std::string& id) const {
  std::lock_guard lock(impl_->mu);
  auto* a = impl_->findApp(id);
  if (!a) return std::nullopt;
  return *a;
}

void FakePlatform::setBareAppAnswers(bool bare) {
  std::lock_guard lock(impl_->mu);
  impl_->bareApps = bare;
}

void FakePlatform::setSkeleton(std::string zipBytes) {
  std::lock_guard lock(impl_->mu);
  impl_->skeleton = std::move(zipBytes);
}

// Faults are tried in the order added, so an earlier matching fault shadows a later one until its
// uses run out.
void FakePlatform::injectFault(const std::string& method, const std::string& path, Fault fault) {
  std::lock_guard lock(impl_->mu);
  impl_->faults.push_back({method, path, std::move(fault)});
}

void FakePlatform::clearFaults() {
  std::lock_guard lock(impl_->mu);
  impl_->faults.clear();
}

std::size_t FakePlatform::delayedRequests() const {
  std::lock_guard lock(impl_->mu);
  return impl_->delayed;
}

// Counts requests between body arrival and a ready answer, over the whole run unless reset.
std::size_t FakePlatform::peakConcurrentRequests() const {
  std::lock_guard lock(impl_->mu);
  return impl_->peakAnswering;
}

// Resets to the number in progress now, not zero, so requests already running still count.
void FakePlatform::resetPeakConcurrentRequests() {
  std::lock_guard lock(impl_->mu);
  impl_->peakAnswering = impl_->answering;
}

std::vector<RecordedRequest> FakePlatform::requests() const {
  std::lock_guard lock(impl_->mu);
  return impl_->log;
}

// The path is matched exactly, without its query.
std::vector<RecordedRequest> FakePlatform::requests(std::string_view method, std::string_view path) const {
  std::lock_guard lock(impl_->mu);
  std::vector<RecordedRequest> out;
  for (const auto& r : impl_->log)
    if (r.method == method && r.path == path) out.push_back(r);
  return out;
}

std::size_t FakePlatform::count(std::string_view method, std::string_view path) const {
  std::lock_guard lock(impl_->mu);
  return static_cast<std::size_t>(std::count_if(impl_->log.begin(), impl_->log.end(), [&](const RecordedRequest& r) {
    return r.method == method && r.path == path;
  }));
}

std::vector<RecordedRequest> FakePlatform::unexpectedRequests() const {
  std::lock_guard lock(impl_->mu);
  std::vector<RecordedRequest> out;
  for (const auto& r : impl_->log)
    if (r.unexpected) out.push_back(r);
  return out;
}

// requests and waitFor start from an empty log afterwards, while stop's report is unaffected.
void FakePlatform::clearLog() {
  std::lock_guard lock(impl_->mu);
  impl_->log.clear();
}

// condition runs under mu at the start and after every wake-up, so it must not call back into the
// platform, whose methods take mu. It returns false if the timeout passes with the condition still
// false.
bool FakePlatform::waitFor(const std::function<bool(const std::vector<RecordedRequest>&)>& condition,
                           std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mu);
  return impl_->changed.wait_for(lock, timeout, [&] { return condition(impl_->log); });
}

// Moves the fake clock only for times set afterwards; existing themes keep theirs.
void FakePlatform::setNow(std::chrono::system_clock::time_point now) {
  std::lock_guard lock(impl_->mu);
  impl_->now = now;
}

// Adds a token, a store with the demo subdomain and a live theme. It then puts the same starter
// files both into the store and, as a ZIP, behind the starter download, so what is downloaded
// matches what the store serves.
FakePlatform::DemoSeed FakePlatform::seedDemo(const std::string& token) {
  acceptToken(token);
  Store store = addStore(Store{.name = "Demo Store", .subdomain = "demo-store"});
  Theme live = addTheme(store.id, Theme{.name = "Wren",
                                        .role = "live",
                                        .version = "1.0.0",
                                        .sourceType = "marketplace",
                                        .publishedAt = "2026-01-15T10:00:00Z",
                                        .s3BasePath = "themes/" + store.id + "/wren"});
  const std::vector<std::pair<std::string, std::string>> starter = {
      {"layout/", ""},
      {"layout/theme.liquid",
       "<!DOCTYPE html>\n<html>\n<head>\n  <title>{{ shop.name }}</title>\n"
       "  <link rel=\"stylesheet\" href=\"{{ 'theme.css' | asset_url }}\">\n</head>\n"
       "<body>\n  {{ content_for_layout }}\n</body>\n</html>\n"},
      {"templates/index.json", "{\n  \"sections\": {},\n  \"order\": []\n}\n"},
      {"sections/header.liquid", "<header>{{ shop.name }}</header>\n"},
      {"assets/css/theme.css", "body { font-family: sans-serif; }\n"},  // where the Wren starter keeps it
      {"config/settings_schema.json", "[]\n"},
      {"theme.json", "{\n  \"name\": \"Wren\",\n  \"version\": \"1.0.0\"\n}\n"},
  };
  // Directory entries go only into the ZIP, since the store's files are keyed by file path alone.
  for (const auto& [path, content] : starter)
    if (!path.ends_with("/")) putFile(store.id, path, content);
  setSkeleton(zipArchive(starter));
  return DemoSeed{token, store, live};
}

// Names ending in '/' become directory entries, and files are stored uncompressed.
std::string zipArchive(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::vector<test::ZipItem> items;
  for (const auto& [name, content] : entries) {
    if (name.ends_with("/")) {
      items.push_back(test::zipDir(name));
    } else {
      items.push_back(test::zipFile(name, content));
      items.back().stored = true;
    }
  }
  return test::buildZip(items);
}

}  // namespace quorva::fake
