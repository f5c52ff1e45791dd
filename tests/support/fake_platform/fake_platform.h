#pragma once
// An in-process stand-in for the platform: a real HTTP server on 127.0.0.1 with
// in-memory state for every endpoint the tool calls, a log of every request,
// and per-route fault injection. Tests start it, seed it, point the tool at
// url(), and assert on what arrived. Every member is safe to call from any
// thread while the server runs.
//
//   fake::FakePlatform platform;
//   platform.acceptToken("t0k");
//   auto store = platform.addStore({.name = "Demo"});
//   platform.start();
//   api::Client client(platform.url(), "t0k");
//   ...
//
// The platform is strict: when it stops (at the latest when it goes out of
// scope), a request that no route serves fails the running test, unless the
// test called allowUnexpectedRequests(); after expectNoRequests(), any request
// at all fails it.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/records.h"

namespace quorva::fake {

// One part of a multipart request body (form fields have no file name).
struct RecordedPart {
  std::string name{};
  std::string filename{};
  std::string contentType{};
  std::string content{};
};

struct RecordedRequest {
  std::string method{};
  std::string path{};   // percent-decoded, without the query
  std::string rawTarget{};  // the request target exactly as sent, still percent-encoded
  std::string query{};  // the raw text after "?", empty when there is none
  std::vector<std::pair<std::string, std::string>> headers{};  // as received (names as sent)
  std::string body{};                                           // empty for multipart requests: see parts
  std::vector<RecordedPart> parts{};                            // multipart bodies, in order
  int status = 0;           // what the fake answered; 0 when it dropped the connection
  bool unexpected = false;  // no route of the platform serves this method and path
  int remotePort = 0;       // the client's port: requests on one kept-alive connection share it

  // First value of a header, names compared without regard to case; "" when absent.
  std::string header(std::string_view name) const;
  bool hasHeader(std::string_view name) const;
  const RecordedPart* part(std::string_view name) const;
  std::string target() const { return query.empty() ? path : path + "?" + query; }
};

// What a matching request gets instead of, or before, the route's own answer.
struct Fault {
  int status = 0;  // when not 0: answer this status and body instead of the route's (200 makes a canned answer)
  std::string body{};
  std::string contentType = "application/json";
  std::vector<std::pair<std::string, std::string>> headers{};  // extra answer headers, such as Location
  std::chrono::milliseconds delay{0};  // wait this long first (cut short when the platform stops)
  bool dropConnection = false;         // close the connection without any answer
  bool truncateBody = false;           // send the headers for the whole body, half of it, then close
  int times = -1;                      // how many matching requests it applies to; -1: every one
};

struct Identity {
  std::string id = "7c1d5a1e-5a39-4d7f-9a8e-2f4b6c1d0e01";
  std::string firstName = "Ada";
  std::string lastName = "Lovelace";
  std::string email = "ada@example.com";
  bool isDeveloper = true;
};

// Empty texts are filled in by addStore: id (a UUID), subdomain (from the name),
// storeURL ("<subdomain>.quorva.store"), tenantID.
struct Store {
  std::string id{};
  std::string name = "Dev Store";
  std::string subdomain{};
  std::string storeType = "beauty";
  std::string plan = "enterprise";
  std::string status = "active";
  std::string storeURL{};
  std::string tenantID{};
  std::optional<std::string> linkedThemeID{};
};

struct Theme {
  std::string id{};  // filled in by addTheme when empty
  std::string name = "Wren";
  std::string role = "unpublished";  // "live", "unpublished", "development"
  std::string version = "1.0.0";
  std::string sourceType = "upload";
  std::string status = "ready";
  std::optional<std::string> publishedAt{};  // sent as null when absent
  std::string createdAt{};                   // filled in with the platform's clock when empty
  std::string updatedAt{};
  std::string s3BasePath{};  // left out of the answer when empty
};

// A storefront answer for the preview proxy, sent byte for byte (a gzip body
// needs its own Content-Encoding header).
struct StorefrontPage {
  int status = 200;
  std::string contentType = "text/html; charset=utf-8";
  std::string body{};
  std::vector<std::pair<std::string, std::string>> headers{};
};

struct Transfer {
  std::string storeID{};
  std::string email{};
};

struct PreviewLink {
  std::string storeID{};
  long long days = 0;
  std::string token{};
};

class FakePlatform {
 public:
  FakePlatform();
  ~FakePlatform();  // stops
  FakePlatform(const FakePlatform&) = delete;
  FakePlatform& operator=(const FakePlatform&) = delete;

  // Listens on 127.0.0.1:port (0: a port the system chooses) and serves on a
  // pool of worker threads until stop(). Throws std::runtime_error when it
  // cannot listen.
  void start(int port = 0);
  // Ends waiting faults, closes open connections and joins every thread, then
  // fails the running test for every stray request since the last stop. Idempotent.
  void stop();

  // --- Strictness, in force whenever the test calls them: requests no route
  // serves (unexpectedRequests()) no longer fail the test...
  void allowUnexpectedRequests();
  // ...and any request at all, expected or not, fails it.
  void expectNoRequests();
  int port() const;
  std::string url() const;  // "http://127.0.0.1:<port>"

  // --- Authentication: /api/ requests (but the starter download) need
  // "Authorization: Bearer <token>" with an accepted token, else 401 and an error envelope.
  void acceptToken(const std::string& token);
  void revokeTokens();
  // The token the browser authorisation page hands out; the first accepted token when unset.
  void setLoginToken(const std::string& token);

  void setIdentity(Identity identity);
  Identity identity() const;

  // --- Stores, themes, files.
  Store addStore(Store store);
  std::optional<Store> store(const std::string& idOrSubdomain) const;
  std::vector<Store> stores() const;
  Theme addTheme(const std::string& storeID, Theme theme);
  std::vector<Theme> themes(const std::string& storeID) const;
  void putFile(const std::string& storeID, const std::string& path, std::string content);
  std::optional<std::string> file(const std::string& storeID, const std::string& path) const;
  std::map<std::string, std::string> files(const std::string& storeID) const;
  int resetCount(const std::string& storeID) const;
  int cacheInvalidations(const std::string& storeID) const;
  std::vector<Transfer> transfers() const;
  std::vector<PreviewLink> previewLinks() const;
  // Storefront requests (any path outside /api/ and /auth/) are matched to a
  // store by their Host header. Without a page of its own, a path is answered
  // with the store's uploaded layout/theme.liquid, rendered by
  // renderStorefront (storefront_render.h), else a small built-in page.
  void setStorefrontPage(const std::string& storeID, const std::string& path, StorefrontPage page);

  // --- Developer apps, answered in their envelopes ({"app": ...}, {"apps": [...]})
  // or, with setBareAppAnswers(true), as bare records. An update (PUT) keeps every
  // member its body leaves out, as the platform does; a creation starts from nothing.
  api::DeveloperApp addApp(api::DeveloperApp app);  // fills in id and client_id when empty
  std::vector<api::DeveloperApp> apps() const;
  std::optional<api::DeveloperApp> app(const std::string& id) const;
  void setBareAppAnswers(bool bare);

  // --- Starter theme download; without bytes it answers 404.
  void setSkeleton(std::string zipBytes);

  // --- Faults. `method` "" matches any method; `path` matches exactly, or as a
  // prefix when it ends in "*". Faults for one route are used in the order added;
  // one whose `times` ran out gives way to the next, then to the route itself.
  void injectFault(const std::string& method, const std::string& path, Fault fault);
  void clearFaults();
  // How many requests a delay fault is holding right now.
  std::size_t delayedRequests() const;
  // The most requests the platform was answering at one time (bodies received,
  // answers not yet ready), since it started or since the last reset.
  std::size_t peakConcurrentRequests() const;
  void resetPeakConcurrentRequests();

  // --- The request log, in arrival order.
  std::vector<RecordedRequest> requests() const;
  std::vector<RecordedRequest> requests(std::string_view method, std::string_view path) const;
  std::size_t count(std::string_view method, std::string_view path) const;
  std::vector<RecordedRequest> unexpectedRequests() const;
  void clearLog();
  // Waits until `condition` holds for the log, or `timeout` passes; returns whether it held.
  // The condition runs under the platform's lock: it must not call the platform.
  bool waitFor(const std::function<bool(const std::vector<RecordedRequest>&)>& condition,
               std::chrono::milliseconds timeout) const;

  // The time stamps the platform writes ("2026-01-15T10:00:00Z" unless set).
  void setNow(std::chrono::system_clock::time_point now);

  // A developer, the given accepted token, a dev store "Demo Store" with a live
  // theme "Wren" and its files, and a starter theme download.
  struct DemoSeed {
    std::string token;
    Store store;
    Theme liveTheme;
  };
  DemoSeed seedDemo(const std::string& token);

  struct Impl;

 private:
  void reportStrayRequests();

  std::unique_ptr<Impl> impl_{};
};

// A ZIP archive of the given entries (stored, no compression), for starter
// downloads. Names ending in "/" become directory entries.
std::string zipArchive(const std::vector<std::pair<std::string, std::string>>& entries);

}  // namespace quorva::fake
