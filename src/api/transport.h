#pragma once
// The HTTP exchange under the Client and the starter download: one request in,
// status and whole body out. An interface so the HTTP library (libcurl, with
// TLS and everything it loads) stays in the on-demand library, and no command
// that never calls the network pays for loading it.

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "api/network.h"
#include "support/error.h"

namespace quorva::api {

struct HttpRequest {
  std::string method;  // "GET", "POST", "PUT", "DELETE"
  // Bytes that may not appear in a URL (spaces, control and non-ASCII bytes,
  // "<>\"\\^`{|}") are sent percent-encoded; "%" escapes are sent as written.
  std::string url;
  // Only these headers are sent; the transport adds nothing of its own but
  // what HTTP/1.1 itself needs (Host, Content-Length).
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;  // nothing: a request without a body
  std::size_t maxBodyBytes = 0;     // a longer answer fails at Stage::read; 0: no limit
};

// How far an exchange got before it failed.
enum class Stage {
  done,     // a complete answer arrived
  build,    // the URL cannot be used, or there is no transport; nothing was sent
  request,  // no answer: connection, TLS, time limit before the headers
  read,     // the answer's headers arrived, its body did not arrive whole
};

struct HttpOutcome {
  Stage stage = Stage::done;
  // Set unless stage is done: why, without the request (callers name it as
  // they describe it); kind timeout when the time limit ran out.
  Error error;
  int status = 0;             // the answer's status once its headers arrived
  std::string body;           // the body, or as much of it as arrived
  bool bodyTooLarge = false;  // the body passed the request's maxBodyBytes
  std::string retryAfter;     // the answer's Retry-After value, trimmed; empty when it has none
  std::string requestID;      // the answer's X-Request-Id value, trimmed; empty when it has none
};

// Follows redirects (web protocols only) and never leaves http and https.
// Safe to use from several threads at once; idle connections are reused.
class Transport {
 public:
  virtual ~Transport() = default;
  virtual HttpOutcome send(const HttpRequest& request) const = 0;
};

// A transport whose exchanges time out after `timeout` as a whole and reach
// the network as `network` says. The HTTP library is loaded by the first
// exchange, so making one costs nothing; when it cannot be loaded, or the
// certificate file `network` names cannot be read, every exchange fails at
// Stage::build saying why.
std::unique_ptr<Transport> newTransport(std::chrono::milliseconds timeout, Network network = {});

}  // namespace quorva::api
