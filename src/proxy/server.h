#pragma once
// The local web server of `theme dev`: forwards page requests to the platform
// with the store's Host, rewrites asset URLs in the HTML it returns to
// /__local_assets/ (served from the theme's assets/ directory) and inserts
// the live-reload script, whose stream /__quorva/live-reload carries the
// change events given to PushEvent. No HTTP library shows in this header:
// the server itself lives in the on-demand library (src/ondemand/).

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "api/network.h"
#include "support/error.h"

namespace quorva::proxy {

// Where the server's lines go; each call receives one whole line, and calls
// may come from several threads at once.
struct ServerOutput {
  std::function<void(std::string_view)> out{};  // the request lines
  std::function<void(std::string_view)> err{};  // "… http: proxy error: …" lines
};

// How long a browser has to send the rest of a request head once it has
// begun one, on every request of a connection.
inline constexpr std::chrono::seconds kRequestHeadDeadline{10};

struct ServerOptions {
  std::string backendURL{};  // the platform API base URL: only its scheme, host and port are used
  std::string storeHost{};   // sent as the Host of every forwarded request
  int port = 9292;         // on 127.0.0.1; 0 lets the system choose (see port())
  std::string themeDir{};    // local assets come from its assets/ directory
  ServerOutput output{};
  api::Network network{};  // the proxy and certificate authorities its requests to the platform use
  // A forwarded request has no overall limit (a large file may take its
  // time); a platform that sends nothing for this long is given up on, and
  // the request answered 502.
  std::chrono::milliseconds platformSilenceLimit = std::chrono::minutes(5);
  std::chrono::milliseconds requestHeadDeadline = kRequestHeadDeadline;
};

class Server {
 public:
  // Fails only when the backend URL cannot be parsed ("invalid backend URL: …")
  // or the network's proxy for it is not one the server can use ("proxy …").
  // Nothing listens yet.
  static Result<std::unique_ptr<Server>> New(ServerOptions options);

  virtual ~Server() = default;  // stops

  // Binds 127.0.0.1:port (address reuse on, so a restart gets the same port
  // at once). Start() calls it when it has not been called.
  virtual Result<void> Listen() = 0;
  // Serves until Stop(); fails when listening or serving fails.
  virtual Result<void> Start() = 0;
  // Ends open streams and connections and makes Start() return.
  virtual void Stop() = 0;

  // Hands one event text to every open live-reload stream, or keeps it for
  // the next one to open; never waits.
  virtual void PushEvent(std::string text) = 0;

  // Shows every open page, and every page opened until it is cleared, that
  // the last sync of `file` failed with `message`; a second call replaces
  // the message. Never waits.
  virtual void ShowSyncError(std::string file, std::string message) = 0;
  // Takes the failure of `file` off every open page; nothing when none stands.
  virtual void ClearSyncError(std::string file) = 0;

  virtual int port() const = 0;  // the bound port once Listen() succeeded
};

}  // namespace quorva::proxy
