#pragma once
// The HTTP exchange under the Client: one request in, status and whole body out.
// Internal to the api module; it keeps libcurl out of every other header.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/error.h"

namespace quorva::api {

struct HttpRequest {
  std::string method;  // "GET", "POST", "PUT", "DELETE"
  std::string url;
  // Only these headers are sent; the transport adds nothing of its own but
  // what HTTP/1.1 itself needs (Host, Content-Length).
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;  // nothing: a request without a body
};

// How far an exchange got before it failed.
enum class Stage {
  done,     // a complete answer arrived
  build,    // the URL cannot be used; nothing was sent
  request,  // no answer: connection, TLS, time limit before the headers
  read,     // the answer's headers arrived, its body did not arrive whole
};

struct HttpOutcome {
  Stage stage = Stage::done;
  Error error;       // set unless stage is done; kind timeout when the time limit ran out
  int status = 0;    // the answer's status once its headers arrived
  std::string body;  // the body, or as much of it as arrived
};

// Safe to use from several threads at once: each exchange takes its own
// transfer handle from a pool, so idle connections are reused.
class Transport {
 public:
  explicit Transport(std::chrono::milliseconds timeout);
  ~Transport();
  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;

  HttpOutcome send(const HttpRequest& request) const;

 private:
  struct Pool;
  std::chrono::milliseconds timeout_;
  std::unique_ptr<Pool> pool_;
};

// `url` with the bytes that may not appear in a URL (spaces, control and
// non-ASCII bytes, "<>\"\\^`{|}") percent-encoded; everything else, "%" escapes
// included, stays as written.
std::string escapeURL(std::string_view url);

}  // namespace quorva::api
