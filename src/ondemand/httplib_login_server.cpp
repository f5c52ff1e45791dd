// The login callback server on cpp-httplib, inside the on-demand library.

#include <httplib.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "httpd/login_server.h"
#include "support/text.h"
#include "ondemand/httplib_routes.h"
#include "ondemand/implementations.h"

namespace quorva::ondemand {

using httpd::LoginServer;
using httpd::originOf;
using httpd::successPage;

namespace {

constexpr auto kDefaultGrace = std::chrono::seconds(2);

void setCommonHeaders(httplib::Response& res) {
  // Nothing this server answers may be cached, sniffed, framed, or leak its URL (which holds the token).
  res.set_header("Cache-Control", "no-store");
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_header("Referrer-Policy", "no-referrer");
  res.set_header("X-Frame-Options", "DENY");
}

void plain(httplib::Response& res, int status, std::string body) {
  setCommonHeaders(res);
  res.status = status;
  res.set_content(std::move(body), "text/plain; charset=utf-8");
}

bool hasControlCharacter(std::string_view s) {
  return std::ranges::any_of(s, [](unsigned char c) { return c < 0x20 || c == 0x7F; });
}

struct State {
  httplib::Server server;
  std::string platformOrigin;
  std::string state;  // the one the authorisation URL carried
  int port = 0;
  std::thread serving;

  // Two slots of capacity one (the token queue and the error queue) under one
  // lock, so the waiting command can take whichever arrives first.
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<std::string> token;
  std::optional<Error> error;
  std::uint64_t tokenSeq = 0, errorSeq = 0, nextSeq = 1;
  bool closed = false;    // shutting down: pushes give up instead of waiting for room
  bool finished = false;  // the serving thread has returned
  bool stopping = false;  // a shutdown asked the server to stop

  void pushToken(std::string value) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return closed || !token; });
    if (closed) return;
    token = std::move(value);
    tokenSeq = nextSeq++;
    changed.notify_all();
  }

  void pushError(Error value, bool waitForRoom) {
    std::unique_lock lock(mutex);
    if (waitForRoom) changed.wait(lock, [&] { return closed || !error; });
    if (closed || error) return;
    error = std::move(value);
    errorSeq = nextSeq++;
    changed.notify_all();
  }

  bool allowedHost(const httplib::Request& req) const {
    if (!req.has_header("Host")) return false;
    std::string host = support::asciiLower(req.get_header_value("Host"));
    std::string port = ":" + std::to_string(this->port);
    return host == "127.0.0.1" + port || host == "localhost" + port;
  }

  // True when a browser tells us the request is not the top-level navigation
  // that the platform's redirect produces (an image, a script's fetch, a frame, a form post).
  static bool notANavigation(const httplib::Request& req) {
    if (req.has_header("Sec-Fetch-Mode") && support::asciiLower(req.get_header_value("Sec-Fetch-Mode")) != "navigate") return true;
    if (req.has_header("Sec-Fetch-Dest") && support::asciiLower(req.get_header_value("Sec-Fetch-Dest")) != "document") return true;
    return false;
  }

  void callback(const httplib::Request& req, httplib::Response& res) {
    if (!allowedHost(req)) return plain(res, 403, "Forbidden\n");
    if (req.method != "GET") {
      res.set_header("Allow", "GET");
      return plain(res, 405, "Method Not Allowed\n");
    }
    if (req.has_header("Origin")) {
      std::string origin = originOf(req.get_header_value("Origin"));
      if (origin.empty() || origin != platformOrigin) return plain(res, 403, "Forbidden\n");
    }
    if (notANavigation(req)) return plain(res, 403, "Forbidden\n");

    // Anything that found the port can send a callback: one that cannot be this
    // login's is refused and the login goes on waiting for the real one.
    if (req.has_param("state") && req.get_param_value("state") != state) return plain(res, 400, "Invalid state\n");
    std::string value = req.has_param("token") ? req.get_param_value("token") : "";
    if (value.empty()) {
      setCommonHeaders(res);
      res.status = 400;
      res.set_content("Missing token", "text/plain; charset=utf-8");
      return;
    }
    // The token becomes an HTTP header value; a line break in it could add headers of its own.
    if (hasControlCharacter(value)) return plain(res, 400, "Invalid token\n");

    setCommonHeaders(res);
    res.set_header("Content-Security-Policy",
                   "default-src 'none'; style-src 'unsafe-inline'; script-src 'unsafe-inline'; "
                   "base-uri 'none'; form-action 'none'; frame-ancestors 'none'");
    res.status = 200;
    res.set_content(successPage(), "text/html");
    pushToken(std::move(value));
  }
};

class HttplibLoginServer final : public LoginServer {
 public:
  explicit HttplibLoginServer(std::shared_ptr<State> state) : state_(std::move(state)) {}
  ~HttplibLoginServer() override;
  int port() const override;
  Result<std::string> wait(std::chrono::milliseconds limit) override;
  void shutdown(std::chrono::milliseconds grace) override;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace

Result<std::unique_ptr<LoginServer>> startHttplibLoginServer(std::string platformOrigin, std::string loginState) {
  auto state = std::make_shared<State>();
  state->platformOrigin = std::move(platformOrigin);
  state->state = std::move(loginState);
  auto& server = state->server;
  // One request per connection and short waits, so a shutdown is never held
  // up by an idle keep-alive connection or a browser's speculative pre-connect.
  server.set_keep_alive_max_count(1);
  server.set_keep_alive_timeout(1);
  server.set_read_timeout(2, 0);
  server.set_write_timeout(2, 0);

  State* raw = state.get();  // the server lives inside the state, so its handlers cannot outlive it
  auto handler = [raw](const httplib::Request& req, httplib::Response& res) { raw->callback(req, res); };
  routeEveryMethod(server, "/callback", handler);
  httplib::Server::HandlerWithResponse notFound = [](const httplib::Request&, httplib::Response& res) {
    if (res.status != 404 || !res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
    plain(res, 404, "404 page not found\n");
    return httplib::Server::HandlerResponse::Handled;
  };
  server.set_error_handler(std::move(notFound));

  errno = 0;
  int port = server.bind_to_any_port("127.0.0.1");
  if (port < 0) {
    int err = errno;
    return fail("listen tcp 127.0.0.1:0: " + (err ? std::generic_category().message(err) : std::string("bind failed")));
  }
  state->port = port;

  // The library writes to sockets without MSG_NOSIGNAL: a browser that closes
  // its connection early would end the whole process with SIGPIPE. Threads
  // inherit the signal mask, so the serving thread and its workers start with
  // SIGPIPE blocked and see EPIPE instead; this thread's mask is restored.
  sigset_t pipeOnly, previous;
  sigemptyset(&pipeOnly);
  sigaddset(&pipeOnly, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeOnly, &previous);
  state->serving = std::thread([state] {
    bool ok = state->server.listen_after_bind();
    bool unexpected;
    {
      std::lock_guard lock(state->mutex);
      state->finished = true;
      unexpected = !ok && !state->stopping;
    }
    if (unexpected) state->pushError(Error{"the login callback server stopped accepting connections"}, false);
    state->changed.notify_all();
  });
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  // The library's stop() does nothing before its accept loop runs, and must be
  // called only once; so hand the server out only once it is serving.
  for (;;) {
    if (state->server.is_running()) break;
    std::lock_guard lock(state->mutex);
    if (state->finished) break;
    std::this_thread::yield();
  }
  return std::unique_ptr<LoginServer>(new HttplibLoginServer(std::move(state)));
}

namespace {

int HttplibLoginServer::port() const { return state_->port; }

Result<std::string> HttplibLoginServer::wait(std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  std::unique_lock lock(state_->mutex);
  if (!state_->changed.wait_until(lock, deadline, [&] { return state_->token || state_->error; }))
    return fail("timed out", ErrorKind::timeout);
  bool tokenFirst = state_->token && (!state_->error || state_->tokenSeq < state_->errorSeq);
  Result<std::string> result;
  if (tokenFirst) {
    result = std::move(*state_->token);
    state_->token.reset();
  } else {
    result = std::unexpected(std::move(*state_->error));
    state_->error.reset();
  }
  state_->changed.notify_all();  // room again for a handler that waits to push
  return result;
}

void HttplibLoginServer::shutdown(std::chrono::milliseconds grace) {
  auto& st = *state_;
  if (!st.serving.joinable()) return;
  auto deadline = std::chrono::steady_clock::now() + grace;
  {
    std::lock_guard lock(st.mutex);
    st.closed = true;
    st.stopping = true;
  }
  st.changed.notify_all();
  st.server.stop();
  std::unique_lock lock(st.mutex);
  st.changed.wait_until(lock, deadline, [&] { return st.finished; });
  bool done = st.finished;
  lock.unlock();
  if (done) {
    st.serving.join();
  } else {
    // Requests still in progress past the grace are abandoned; the thread keeps the state alive until it ends.
    st.serving.detach();
  }
}

HttplibLoginServer::~HttplibLoginServer() { shutdown(kDefaultGrace); }

}  // namespace

}  // namespace quorva::ondemand
