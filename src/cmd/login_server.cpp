#include "cmd/login_server.h"

#include <httplib.h>
#include <sys/random.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace quorva::cmd {

namespace {

constexpr std::string_view kCodeAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
static_assert(kCodeAlphabet.size() == 32);

// The grace the destructor gives requests still in progress before it stops waiting for the
// serving thread.
constexpr auto kDefaultGrace = std::chrono::seconds(2);

std::string lower(std::string_view s) {
  std::string out(s);
  // Works byte by byte through unsigned char, so bytes above 0x7F are passed to tolower without
  // undefined behaviour. Only ASCII letters are folded.
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return out;
}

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
  // Rejects bytes below 0x20 and DEL (0x7F). Bytes of 0x80 and above pass, so UTF-8 text is not
  // refused.
  return std::ranges::any_of(s, [](unsigned char c) { return c < 0x20 || c == 0x7F; });
}

}  // namespace

// Produces a code of eight symbols with a hyphen after the fourth, such as "ABCD-EFGH". Each
// random byte's low five bits index the alphabet: byte 0x41 (65) & 0x1F = 1 gives 'B'.
Result<std::string> generateCode() {
  unsigned char bytes[8];
  std::size_t got = 0;
  // getrandom may return fewer bytes than asked for, or be interrupted by a signal. The loop keeps
  // going until all eight are filled, retries on EINTR, and fails on any other error.
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("read random: " + std::generic_category().message(errno));
    }
    got += std::size_t(n);
  }
  std::string code;
  for (std::size_t i = 0; i < sizeof bytes; ++i) {
    if (i == 4) code.push_back('-');
    // 256 is a multiple of 32, so the low five bits are uniform.
    code.push_back(kCodeAlphabet[bytes[i] & 0x1F]);
  }
  return code;
}

std::string originOf(std::string_view url) {
  auto sep = url.find("://");
  if (sep == std::string_view::npos) return "";
  std::string scheme = lower(url.substr(0, sep));
  if (scheme != "http" && scheme != "https") return "";
  std::string_view rest = url.substr(sep + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (auto at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
  if (rest.empty()) return "";
  std::string authority = lower(rest);
  std::string_view defaultPort = scheme == "http" ? ":80" : ":443";
  if (authority.ends_with(defaultPort)) authority.resize(authority.size() - defaultPort.size());
  return scheme + "://" + authority;
}

const std::string& successPage() {
  // Built once, on the first call, then shared. Its inline style and countdown script are what the
  // Content-Security-Policy below has to allow.
  static const std::string page = R"html(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Quorva CLI — Authorized</title>
<style>
  *, *::before, *::after { box-sizing: border-box; }
  html, body { height: 100%; margin: 0; }
  body {
    min-height: 100vh;
    display: flex;
    align-items: center;
    justify-content: center;
    padding: 24px;
    background: #0f172a;
    font-family: -apple-system, BlinkMacSystemFont, "Segoe UI", Roboto, "Helvetica Neue", Arial, sans-serif;
    color: #0f172a;
  }
  .card {
    width: 100%;
    max-width: 440px;
    padding: 40px 32px 32px;
    background: #ffffff;
    border-radius: 16px;
    box-shadow: 0 20px 50px rgba(2, 6, 23, 0.45), 0 2px 6px rgba(2, 6, 23, 0.2);
    text-align: center;
  }
  .label {
    margin: 0 0 24px;
    font-size: 12px;
    font-weight: 600;
    letter-spacing: 0.14em;
    text-transform: uppercase;
    color: #94a3b8;
  }
  .badge {
    width: 72px;
    height: 72px;
    margin: 0 auto 20px;
    border-radius: 50%;
    background: #dcfce7;
    display: flex;
    align-items: center;
    justify-content: center;
  }
  .badge svg { width: 36px; height: 36px; }
  h1 { margin: 0 0 12px; font-size: 24px; font-weight: 700; }
  p.message { margin: 0 0 24px; font-size: 15px; line-height: 1.6; color: #475569; }
  .hint {
    padding: 12px 16px;
    border-radius: 10px;
    background: #f1f5f9;
    font-size: 13px;
    color: #64748b;
  }
  .hint strong { color: #0f172a; font-variant-numeric: tabular-nums; }
</style>
</head>
<body>
<main class="card">
  <p class="label">quorva cli</p>
  <div class="badge" aria-hidden="true">
    <svg viewBox="0 0 24 24" fill="none" stroke="#16a34a" stroke-width="2.5" stroke-linecap="round" stroke-linejoin="round">
      <polyline points="20 6 9 17 4 12"></polyline>
    </svg>
  </div>
  <h1>You're logged in!</h1>
  <p class="message">Your CLI has been authorized successfully.<br>You can return to your terminal now.</p>
  <div class="hint" id="hint">This window will close in <strong id="countdown">10</strong> seconds.</div>
</main>
<script>
  (function () {
    var remaining = 10;
    var counter = document.getElementById("countdown");
    var timer = setInterval(function () {
      remaining -= 1;
      counter.textContent = String(remaining);
      if (remaining <= 0) {
        clearInterval(timer);
        window.close();
        document.getElementById("hint").textContent = "You can close this tab now.";
      }
    }, 1000);
  })();
</script>
</body>
</html>
)html";
  return page;
}

// Everything the server's handler threads, the serving thread and the waiting command share. It is
// held by shared_ptr, so the serving thread's copy keeps it alive even after the LoginServer is
// gone.
struct LoginServer::State {
  httplib::Server server;
  std::string platformOrigin;
  int port = 0;
  std::thread serving;

  // Two slots of capacity one (the token queue and the error queue) under one
  // lock, so the waiting command can take whichever arrives first.
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<std::string> token;
  std::optional<Error> error;
  // Every push takes the next number from `nextSeq`, starting at 1. When both slots are full,
  // `wait` compares the two numbers to tell which came first.
  std::uint64_t tokenSeq = 0, errorSeq = 0, nextSeq = 1;
  bool closed = false;    // shutting down: pushes give up instead of waiting for room
  bool finished = false;  // the serving thread has returned
  bool stopping = false;  // a shutdown asked the server to stop

  void pushToken(std::string value) {
    std::unique_lock lock(mutex);
    // While an unread token sits in the slot, a second callback's handler thread blocks here. It
    // resumes when `wait` takes the token, or when shutdown sets `closed`, in which case the new
    // token is dropped.
    changed.wait(lock, [&] { return closed || !token; });
    if (closed) return;
    token = std::move(value);
    tokenSeq = nextSeq++;
    changed.notify_all();
  }

  void pushError(Error value, bool waitForRoom) {
    std::unique_lock lock(mutex);
    // With `waitForRoom` false, the serving thread never blocks here: its error is simply dropped
    // when an error is already waiting. After `closed`, every error is dropped.
    if (waitForRoom) changed.wait(lock, [&] { return closed || !error; });
    if (closed || error) return;
    error = std::move(value);
    errorSeq = nextSeq++;
    changed.notify_all();
  }

  bool allowedHost(const httplib::Request& req) const {
    if (!req.has_header("Host")) return false;
    std::string host = lower(req.get_header_value("Host"));
    std::string port = ":" + std::to_string(this->port);
    return host == "127.0.0.1" + port || host == "localhost" + port;
  }

  // True when a browser tells us the request is not the top-level navigation
  // that the platform's redirect produces (an image, a script's fetch, a frame, a form post).
  static bool notANavigation(const httplib::Request& req) {
    // A missing header counts as a navigation, so only a request that sends these headers with
    // another value is refused.
    if (req.has_header("Sec-Fetch-Mode") && lower(req.get_header_value("Sec-Fetch-Mode")) != "navigate") return true;
    if (req.has_header("Sec-Fetch-Dest") && lower(req.get_header_value("Sec-Fetch-Dest")) != "document") return true;
    return false;
  }

  void callback(const httplib::Request& req, httplib::Response& res) {
    // The checks run in this order: host, method, Origin, fetch metadata, then the token. A
    // request that fails any of them is answered and never reaches the slots.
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

    std::string value = req.has_param("token") ? req.get_param_value("token") : "";
    if (value.empty()) {
      setCommonHeaders(res);
      res.status = 400;
      res.set_content("Missing token", "text/plain; charset=utf-8");
      // A missing token is passed to the waiting command as an error, so `wait` ends at once
      // instead of running to its time limit.
      pushError(Error{"callback received without token"}, true);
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
    // The response is fully set before this call, because pushToken may block this handler thread
    // while an earlier token is still unread.
    pushToken(std::move(value));
  }
};

LoginServer::LoginServer(std::shared_ptr<State> state) : state_(std::move(state)) {}

Result<std::unique_ptr<LoginServer>> LoginServer::start(std::string platformOrigin) {
  auto state = std::make_shared<State>();
  state->platformOrigin = std::move(platformOrigin);
  auto& server = state->server;
  // One request per connection and short waits, so a shutdown is never held
  // up by an idle keep-alive connection or a browser's speculative pre-connect.
  server.set_keep_alive_max_count(1);
  server.set_keep_alive_timeout(1);
  server.set_read_timeout(2, 0);
  server.set_write_timeout(2, 0);

  State* raw = state.get();  // the server lives inside the state, so its handlers cannot outlive it
  auto handler = [raw](const httplib::Request& req, httplib::Response& res) { raw->callback(req, res); };
  // Every method is routed to the handler, so a non-GET request gets 405 with an Allow header
  // rather than the library's not-found answer.
  server.Get("/callback", handler);
  server.Post("/callback", handler);
  server.Put("/callback", handler);
  server.Patch("/callback", handler);
  server.Delete("/callback", handler);
  server.Options("/callback", handler);
  httplib::Server::HandlerWithResponse notFound = [](const httplib::Request&, httplib::Response& res) {
    // Only the library's own empty 404 is replaced. Any other status, or a body the callback
    // already set, is left as it is.
    if (res.status != 404 || !res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
    plain(res, 404, "404 page not found\n");
    return httplib::Server::HandlerResponse::Handled;
  };
  server.set_error_handler(std::move(notFound));

  // errno is cleared first so that a bind failure that sets no errno reports "bind failed" instead
  // of a stale message.
  errno = 0;
  int port = server.bind_to_any_port("127.0.0.1");
  if (port < 0) {
    int err = errno;
    return fail("listen tcp 127.0.0.1:0: " + (err ? std::generic_category().message(err) : std::string("bind failed")));
  }
  state->port = port;

  // The thread holds its own copy of the shared_ptr, so the State it uses outlives this function
  // and, if detached, the LoginServer too.
  state->serving = std::thread([state] {
    bool ok = state->server.listen_after_bind();
    bool unexpected;
    {
      std::lock_guard lock(state->mutex);
      state->finished = true;
      // A listen that fails while no shutdown asked for it is turned into an error for `wait`. A
      // stop that shutdown requested is not reported.
      unexpected = !ok && !state->stopping;
    }
    if (unexpected) state->pushError(Error{"the login callback server stopped accepting connections"}, false);
    state->changed.notify_all();
  });
  // The library's stop() does nothing before its accept loop runs, and must be
  // called only once; so hand the server out only once it is serving.
  for (;;) {
    if (state->server.is_running()) break;
    std::lock_guard lock(state->mutex);
    // Also stops waiting when the serving thread has already ended, for example when listening
    // failed before the accept loop ran.
    if (state->finished) break;
    std::this_thread::yield();
  }
  return std::unique_ptr<LoginServer>(new LoginServer(std::move(state)));
}

int LoginServer::port() const { return state_->port; }

// Fails with ErrorKind::timeout when neither slot fills before the deadline, which is measured on
// the steady clock. Example: a token with number 3 and an error with number 2 are both waiting;
// the error is returned, and the token stays for the next call.
Result<std::string> LoginServer::wait(std::chrono::milliseconds limit) {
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
  // Wakes a handler blocked in pushToken or pushError now that its slot is free again.
  state_->changed.notify_all();  // room again for a handler that waits to push
  return result;
}

void LoginServer::shutdown(std::chrono::milliseconds grace) {
  auto& st = *state_;
  // The thread stops being joinable after join or detach, so a second call returns here. That
  // happens when the destructor runs after an explicit shutdown.
  if (!st.serving.joinable()) return;
  auto deadline = std::chrono::steady_clock::now() + grace;
  {
    std::lock_guard lock(st.mutex);
    // `closed` is set before stopping the server, so pushes that are blocked wake and give up
    // rather than hold up the handler threads. `stopping` keeps the serving thread from reporting
    // its exit as a failure.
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

// Runs shutdown with the default two-second grace. Nothing happens when shutdown has already run.
LoginServer::~LoginServer() { shutdown(kDefaultGrace); }

}  // namespace quorva::cmd
