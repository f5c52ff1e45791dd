// The preview proxy's server on cpp-httplib, inside the on-demand library.

#include <httplib.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <netinet/tcp.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <semaphore>
#include <sstream>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "ondemand/httplib_routes.h"
#include "proxy/backend_url.h"
#include "proxy/forwarded_headers.h"
#include "proxy/gzip.h"
#include "proxy/live_reload.h"
#include "proxy/local_asset.h"
#include "proxy/media_types.h"
#include "proxy/request_log.h"
#include "proxy/rewrite.h"
#include "proxy/server.h"
#include "proxy/upstream_proxy.h"
#include "ondemand/implementations.h"
#include "ondemand/proxy_connections.h"
#include "ondemand/proxy_pools.h"
#include "support/inside.h"
#include "support/text.h"

namespace quorva::proxy {

namespace {

using namespace std::chrono_literals;
using ondemand::HeadFirstServer;
using ondemand::ReusedThreads;
using ondemand::UpstreamClients;

constexpr std::string_view kLiveReloadPath = "/__quorva/live-reload";
// Requests are served on a thread each, so an open live-reload stream never
// holds a worker that page requests need; this bounds the threads.
constexpr std::size_t kMaxServingThreads = 1024;
// An HTML page is rewritten in memory; a larger one is refused rather than
// letting one page take the machine's memory.
constexpr std::size_t kMaxHtmlBody = std::size_t{256} << 20;
// A body that is not HTML is gathered up to this size and sent whole; a larger
// one streams, with about this much at most waiting between platform and browser.
constexpr std::size_t kStreamWindow = std::size_t{256} << 10;
// A live-reload stream writes a comment this often when idle, which is how a
// closed page is noticed without any event to send.
constexpr auto kHeartbeat = 2s;
constexpr auto kStreamPoll = 100ms;
// Idle keep-alive connections are closed after this.
constexpr time_t kKeepAliveSeconds = 2;
// Answers gathered whole and held in memory at once; further requests wait
// their turn. A browser opens six connections to a host, so only many tabs
// loading together wait, and memory no longer grows with every connection.
constexpr std::ptrdiff_t kWholeAnswersHeld = 16;

// The library files the peer's address among the request headers.
bool libraryPseudoHeader(std::string_view name) {
  return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

// Our own answers go out as they are. Given whole, the library compresses a
// textual body for a browser that accepts Brotli, at Brotli's slowest
// setting: 2 ms for a one-line stylesheet and 24 ms for one of 17 KB, each
// time it is asked for, to save nothing over loopback. A body given with its
// length it leaves alone.
void sendAsIs(httplib::Response& res, std::string body, const std::string& type) {
  if (body.empty()) {
    res.set_header("Content-Type", type);  // the library adds "Content-Length: 0"
    return;
  }
  auto shared = std::make_shared<const std::string>(std::move(body));
  res.set_content_provider(shared->size(), type,
                           [shared](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                             return sink.write(shared->data() + offset, std::min(length, shared->size() - offset));
                           });
}

void plainError(httplib::Response& res, int status, std::string body) {
  res.status = status;
  res.set_header("X-Content-Type-Options", "nosniff");
  sendAsIs(res, std::move(body), "text/plain; charset=utf-8");
}

// Wraps the browser's response of one forwarded request and remembers the
// status written to it: 200 until one is written.
class statusRecorder {
 public:
  explicit statusRecorder(httplib::Response& res) : res_(res) {}
  httplib::Headers& Header() { return res_.headers; }
  void WriteHeader(int code) {
    statusCode = code;
    res_.status = code;
  }
  httplib::Response& response() { return res_; }

  int statusCode = 200;

 private:
  httplib::Response& res_;
};

// One forwarded request as it crosses from the platform to the browser.
struct Transfer {
  std::mutex mutex;
  std::condition_variable changed;
  bool headersArrived = false;
  bool finished = false;
  bool succeeded = false;
  bool cancelled = false;  // the browser side is done with it
  bool wholeBody = false;  // HTML: the body is gathered, never streamed
  bool streaming = false;  // the browser side takes the body from `chunks` as it arrives
  int status = 0;
  httplib::Headers headers;
  std::string body;                // the body gathered so far, until it streams
  std::deque<std::string> chunks;  // the body in flight once it streams
  std::size_t buffered = 0;
  std::string error;
  // When the platform was last heard from (or, before that, when the request
  // went out): a read that fails this long after it was silence, not an end.
  std::chrono::steady_clock::time_point heard = std::chrono::steady_clock::now();

  // A body too large to gather: not HTML, and past the window.
  bool outgrown() const { return !wholeBody && body.size() > kStreamWindow; }
};

// A place among the answers held whole, given back at the latest when it goes out of scope.
class HeldAnswer {
 public:
  explicit HeldAnswer(std::counting_semaphore<kWholeAnswersHeld>& places) : places_(&places) { places.acquire(); }
  ~HeldAnswer() { release(); }
  HeldAnswer(const HeldAnswer&) = delete;
  HeldAnswer& operator=(const HeldAnswer&) = delete;
  void release() {
    if (places_) places_->release();
    places_ = nullptr;
  }

 private:
  std::counting_semaphore<kWholeAnswersHeld>* places_;
};

struct Core {
  ServerOptions options;
  BackendURL backend;
  std::string assetBase;
  std::filesystem::path themeDir;
  MediaTypes mediaTypes;
  EventBroker broker;
  UpstreamClients clients;
  ReusedThreads transfers;
  HeadFirstServer http;

  // Pages rewritten at once: the work is bound by the processors, and each
  // holds a page several times over while it runs.
  std::counting_semaphore<kWholeAnswersHeld> holding{kWholeAnswersHeld};
  std::counting_semaphore<64> rewriting{std::clamp<std::ptrdiff_t>(std::thread::hardware_concurrency(), 2, 64)};

  std::atomic<bool> stopping{false};
  int port = 0;
  int listenFd = -1;

  std::mutex stateMutex;
  std::condition_variable stateChanged;
  bool listening = false;
  bool serving = false;

  Core(ServerOptions opts, BackendURL url, std::optional<UpstreamProxy> upstream)
      : options(std::move(opts)),
        backend(std::move(url)),
        themeDir(options.themeDir),
        clients(backend.origin(), std::move(upstream), options.network.caFile, options.platformSilenceLimit),
        http({.idleTimeout = std::chrono::seconds(kKeepAliveSeconds),
              .headDeadline = options.requestHeadDeadline,
              .maxThreads = kMaxServingThreads}) {}

  void printOut(std::string_view line) {
    if (options.output.out) options.output.out(line);
  }

  void printProxyError(std::string_view why) {
    if (!options.output.err) return;
    auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm local{};
    localtime_r(&now, &local);
    options.output.err(fmt::format("{:04}/{:02}/{:02} {:02}:{:02}:{:02} http: proxy error: {}\n", local.tm_year + 1900,
                                   local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, why));
  }

  void route(const httplib::Request& req, httplib::Response& res) {
    if (!isOwnHost(req.get_header_value("Host"), port)) return plainError(res, 403, "403 Forbidden: unknown host\n");
    if (req.path == kLiveReloadPath) return handleSSE(req, res);
    if (req.path == kLiveReloadWorkerPath) return handleWorkerScript(res);
    if (req.path.starts_with(kLocalAssetPrefix)) return handleLocalAsset(req, res);
    handleProxy(req, res);
  }

  void handleLocalAsset(const httplib::Request& req, httplib::Response& res) {
    auto path = localAssetPath(themeDir, req.path);
    std::string bytes;
    std::error_code ec;
    // The name stays under assets/, but a link there may lead anywhere: only
    // what really lies in the theme is served.
    bool readable = path && support::staysInside(themeDir, *path).value_or(false) &&
                    std::filesystem::is_regular_file(*path, ec);
    if (readable) {
      std::ifstream in(*path, std::ios::binary);
      std::ostringstream content;
      content << in.rdbuf();
      readable = !in.bad();
      bytes = std::move(content).str();
    }
    if (!readable) return plainError(res, 404, "404 page not found\n");
    res.status = 200;
    // A stylesheet refreshed after a change asks with that change's stamp,
    // the same in every tab of a browser: one answer kept for the stamp
    // serves them all from the browser's cache, rather than each tab queueing
    // for the few connections its streams leave free.
    res.set_header("Cache-Control",
                   req.has_param("_lr") ? "private, max-age=60" : "no-cache, no-store, must-revalidate");
    res.set_header("X-Served-By", "quorva-theme-dev");
    sendAsIs(res, std::move(bytes), mediaTypes.typeOf(path->filename().string()));
  }

  void handleWorkerScript(httplib::Response& res) {
    res.status = 200;
    res.set_header("Cache-Control", "no-cache");
    res.set_header("X-Content-Type-Options", "nosniff");
    sendAsIs(res, liveReloadWorkerScript(), "text/javascript; charset=utf-8");
  }

  void handleSSE(const httplib::Request&, httplib::Response& res) {
    res.status = 200;
    res.set_header("Cache-Control", "no-cache");
    res.set_header("Connection", "keep-alive");
    res.set_header("X-Accel-Buffering", "no");
    auto stream = broker.open();
    struct StreamState {
      bool greeted = false;
      std::chrono::steady_clock::time_point lastWrite{};
    };
    auto state = std::make_shared<StreamState>();
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, stream, state](std::size_t, httplib::DataSink& sink) {
          if (!state->greeted) {
            state->greeted = true;
            state->lastWrite = std::chrono::steady_clock::now();
            return sink.write(kConnectedEvent.data(), kConnectedEvent.size());
          }
          // Waits a little at a time so a stop or a closed page is seen soon.
          for (;;) {
            if (stopping || !sink.is_writable()) return false;
            if (auto event = broker.next(*stream, kStreamPoll)) {
              state->lastWrite = std::chrono::steady_clock::now();
              return sink.write(event->data(), event->size());
            }
            if (std::chrono::steady_clock::now() - state->lastWrite >= kHeartbeat) {
              state->lastWrite = std::chrono::steady_clock::now();
              static constexpr std::string_view kComment = ": \n\n";
              return sink.write(kComment.data(), kComment.size());
            }
          }
        },
        [this, stream](bool) { broker.close(stream); });
  }

  httplib::Request outgoing(const httplib::Request& req) const {
    httplib::Request out;
    out.method = req.method;
    out.path = req.target.empty() ? req.path : req.target;
    HeaderFields browser;
    for (const auto& field : req.headers) {
      if (!libraryPseudoHeader(field.first)) browser.push_back(field);
    }
    for (auto& [name, value] : requestHeadersForPlatform(browser, req.remote_addr, options.storeHost)) {
      out.headers.emplace(std::move(name), std::move(value));
    }
    out.body = req.body;
    return out;
  }

  // Runs one exchange with the platform on a transfer thread. The body is
  // gathered in `body` until it is finished or has outgrown the window; the
  // browser side may then switch the transfer to streaming, after which the
  // body passes through `chunks`, at most a window's worth waiting.
  void startTransfer(httplib::Request out, std::shared_ptr<Transfer> t) {
    const bool head = out.method == "HEAD";
    out.response_handler = [this, t, head](const httplib::Response& r) {
      std::lock_guard lock(t->mutex);
      t->heard = std::chrono::steady_clock::now();
      t->status = r.status;
      t->headers = r.headers;
      t->wholeBody = r.get_header_value("Content-Type").find("text/html") != std::string::npos;
      t->headersArrived = true;
      // Room for the whole body at once, where it would otherwise be copied as it grows.
      const std::size_t length = std::strtoull(r.get_header_value("Content-Length").c_str(), nullptr, 10);
      if (!head && length <= (t->wholeBody ? kMaxHtmlBody : kStreamWindow)) t->body.reserve(length);
      t->changed.notify_all();
      return !t->cancelled && !stopping;
    };
    out.content_receiver = [t](const char* data, std::size_t length, uint64_t, uint64_t) {
      std::unique_lock lock(t->mutex);
      // Also on the way out: time spent here waiting for the browser is not the platform's.
      struct Heard {
        Transfer& t;
        ~Heard() { t.heard = std::chrono::steady_clock::now(); }
      } heard{*t};
      if (t->cancelled) return false;
      if (!t->streaming) {
        if (t->wholeBody && t->body.size() + length > kMaxHtmlBody) {
          t->error = fmt::format("HTML page larger than {} bytes", kMaxHtmlBody);
          return false;
        }
        t->body.append(data, length);
        if (!t->outgrown()) return true;
        t->changed.notify_all();
        t->changed.wait(lock, [&] { return t->cancelled || t->streaming; });
        return !t->cancelled;
      }
      t->changed.wait(lock, [&] { return t->cancelled || t->buffered < kStreamWindow; });
      if (t->cancelled) return false;
      t->chunks.emplace_back(data, length);
      t->buffered += length;
      t->changed.notify_all();
      return true;
    };
    transfers.run([this, out = std::move(out), t]() mutable {
      auto client = clients.take();
      httplib::Response response;
      httplib::Error error = httplib::Error::Canceled;
      {
        std::lock_guard lock(t->mutex);
        t->heard = std::chrono::steady_clock::now();
      }
      bool ok = client && client->send(out, response, error);
      // Given back before the browser side hears of the end, so the browser's
      // next request finds the connection free.
      if (client) clients.give(std::move(client), ok);
      std::lock_guard lock(t->mutex);
      t->finished = true;
      t->succeeded = ok;
      if (!ok && t->error.empty()) {
        const bool silent = (error == httplib::Error::Read || error == httplib::Error::Write) &&
                            std::chrono::steady_clock::now() - t->heard >= options.platformSilenceLimit;
        t->error = stopping ? "server stopping" : silent ? silenceMessage() : describe(error);
      }
      t->changed.notify_all();
    });
  }

  std::string silenceMessage() const {
    const auto limit = options.platformSilenceLimit;
    return fmt::format("timed out waiting for the platform to answer: nothing came for {}",
                       limit % std::chrono::seconds(1) == limit.zero()
                           ? fmt::format("{}s", std::chrono::duration_cast<std::chrono::seconds>(limit).count())
                           : fmt::format("{}ms", limit.count()));
  }

  std::string describe(httplib::Error error) const {
    switch (error) {
      case httplib::Error::Connection:
        return fmt::format("dial tcp {}:{}: connection failed", backend.host, backend.port);
      case httplib::Error::Read:
        return "unexpected EOF";
      case httplib::Error::Canceled:
        return "context canceled";
      default:
        return support::asciiLower(httplib::to_string(error));
    }
  }

  static void copyResponseHeaders(const httplib::Headers& from, statusRecorder& w, KeepContentLength keepLength) {
    for (auto& [name, value] : responseHeadersForBrowser({from.begin(), from.end()}, keepLength)) {
      w.Header().emplace(std::move(name), std::move(value));
    }
  }

  void badGateway(statusRecorder& w, std::string_view why, const httplib::Request& req) {
    printProxyError(why);
    w.Header().clear();
    w.WriteHeader(502);
    // An empty answer would leave a tab that reloaded during an outage
    // without the live-reload script, so it would never come back by itself.
    if (req.method == "GET" && acceptsHtml(req.get_header_value("Accept")))
      sendAsIs(w.response(), unreachablePlatformPage(), "text/html; charset=utf-8");
  }

  void handleProxy(const httplib::Request& req, httplib::Response& res) {
    const auto started = std::chrono::steady_clock::now();
    auto w = std::make_shared<statusRecorder>(res);
    auto logLine = [this, method = req.method, path = req.path, started](int status) {
      printOut(requestLogLine(std::chrono::system_clock::now(), method, status, path,
                              std::chrono::steady_clock::now() - started));
    };
    forward(req, res, w, logLine);
  }

  // Forwards one request in one exchange with the platform. A page, and an
  // answer to GET or HEAD that fits the window, is gathered and sent on whole
  // with its length; a larger body, and any other body of an answer to
  // another method (a form post, a cart update), streams on as it arrives.
  template <class LogLine>
  void forward(const httplib::Request& req, httplib::Response& res, std::shared_ptr<statusRecorder> w,
               LogLine logLine) {
    HeldAnswer held(holding);
    // A stop breaks off the exchanges in progress; one that waited must not start another.
    if (stopping) {
      badGateway(*w, "server stopping", req);
      return logLine(w->statusCode);
    }
    const bool gatherSmall = req.method == "GET" || req.method == "HEAD";
    auto t = std::make_shared<Transfer>();
    startTransfer(outgoing(req), t);
    std::unique_lock lock(t->mutex);
    auto streams = [&] { return t->headersArrived && !t->wholeBody && (!gatherSmall || t->outgrown()); };
    waitUnlessStopping(lock, *t, [&] { return t->finished || streams(); });
    if (streams()) {
      t->streaming = true;
      t->buffered = t->body.size();
      if (!t->body.empty()) t->chunks.push_back(std::exchange(t->body, {}));
      t->changed.notify_all();
      lock.unlock();
      held.release();  // a streamed body holds no more than the window
      return streamBody(req, res, w, t, logLine);
    }
    if (!t->finished) {
      t->cancelled = true;
      t->changed.notify_all();
      lock.unlock();
      badGateway(*w, "server stopping", req);
      return logLine(w->statusCode);
    }
    lock.unlock();  // a finished transfer is no longer touched by its thread
    respondWhole(req, res, *w, *t);
    logLine(w->statusCode);
  }

  // Sends a finished exchange on: a page rewritten, anything else as it came.
  void respondWhole(const httplib::Request& req, httplib::Response& res, statusRecorder& w, Transfer& t) {
    if (!t.headersArrived || !t.succeeded) return badGateway(w, t.error.empty() ? "server stopping" : t.error, req);
    const std::string contentType = [&] {
      auto found = t.headers.find("Content-Type");
      return found == t.headers.end() ? std::string() : found->second;
    }();
    const bool head = req.method == "HEAD";
    if (t.wholeBody && !head) {
      rewriting.acquire();
      auto rewritten = injectScriptAndRewriteAssets(t);
      rewriting.release();
      if (!rewritten) return badGateway(w, rewritten.error().message, req);
    }
    copyResponseHeaders(t.headers, w, head ? KeepContentLength::yes : KeepContentLength::no);
    w.WriteHeader(t.status);
    if (head || t.body.empty()) {
      if (!contentType.empty()) w.Header().emplace("Content-Type", contentType);
      return;
    }
    sendAsIs(res, std::move(t.body), contentType);
  }

  // Sends the answer's head, then its body as it arrives. The head no longer
  // changes once the body streams.
  template <class LogLine>
  void streamBody(const httplib::Request& req, httplib::Response& res, std::shared_ptr<statusRecorder> w,
                  std::shared_ptr<Transfer> t, LogLine logLine) {
    const std::string contentType = [&] {
      auto found = t->headers.find("Content-Type");
      return found == t->headers.end() ? std::string() : found->second;
    }();

    std::optional<std::size_t> length;
    if (auto found = t->headers.find("Content-Length"); found != t->headers.end()) {
      length = static_cast<std::size_t>(std::strtoull(found->second.c_str(), nullptr, 10));
    }
    copyResponseHeaders(t->headers, *w, KeepContentLength::no);
    w->WriteHeader(t->status);
    bool bodyless = req.method == "HEAD" || t->status == 204 || t->status == 304 || (t->status >= 100 && t->status < 200) ||
                    (length && *length == 0);
    if (bodyless) {
      cancel(*t);
      if (length && req.method == "HEAD") w->Header().emplace("Content-Length", std::to_string(*length));
      if (!contentType.empty()) w->Header().emplace("Content-Type", contentType);
      return logLine(w->statusCode);
    }
    auto provide = [this, t](httplib::DataSink& sink) {
      std::unique_lock lock(t->mutex);
      waitUnlessStopping(lock, *t, [&] { return !t->chunks.empty() || t->finished; });
      if (!t->chunks.empty()) {
        std::string chunk = std::move(t->chunks.front());
        t->chunks.pop_front();
        t->buffered -= chunk.size();
        t->changed.notify_all();
        lock.unlock();
        return sink.write(chunk.data(), chunk.size());
      }
      if (t->finished && t->succeeded) {
        lock.unlock();
        sink.done();
        return true;
      }
      // The platform broke off (or the server is stopping): end the connection
      // so the browser sees an incomplete body rather than a complete one.
      if (t->finished) printProxyError(t->error);
      return false;
    };
    auto release = [t, logLine, w](bool) {
      cancel(*t);
      logLine(w->statusCode);
    };
    // A body with a length the library sends as it is. One without, of a
    // textual type, it compresses for a browser that accepts it, chunk by
    // chunk at Brotli's slowest setting, and would encode twice what the
    // platform already encoded: the body streams through as it came, its type
    // written with a leading space, which the library does not take for one
    // it compresses.
    if (length) {
      res.set_content_provider(
          *length, contentType,
          [provide](std::size_t, std::size_t, httplib::DataSink& sink) { return provide(sink); }, release);
    } else {
      res.set_chunked_content_provider(
          contentType.empty() ? contentType : " " + contentType,
          [provide](std::size_t, httplib::DataSink& sink) { return provide(sink); }, release);
    }
  }

  // Waits for `done`, looking now and then whether the server is stopping.
  template <class Pred>
  void waitUnlessStopping(std::unique_lock<std::mutex>& lock, Transfer& t, Pred done) {
    while (!done() && !stopping) t.changed.wait_for(lock, kStreamPoll);
  }

  static void cancel(Transfer& t) {
    std::lock_guard lock(t.mutex);
    t.cancelled = true;
    t.changed.notify_all();
  }

  // The page with local asset URLs and the live-reload script, in the coding it came in.
  Result<void> injectScriptAndRewriteAssets(Transfer& t) {
    auto coding = t.headers.find("Content-Encoding");
    bool gzipped = coding != t.headers.end() && coding->second == "gzip";
    if (coding != t.headers.end() && !gzipped) return {};  // a coding we cannot read: passed on as it is
    std::string page;
    if (gzipped) {
      auto plain = gunzip(t.body, kMaxHtmlBody);
      if (!plain) return std::unexpected(plain.error());
      page = std::move(*plain);
    } else {
      page = std::move(t.body);
    }
    page = rewriteAssetURLs(page, assetBase);
    insertLiveReloadScript(page);
    t.body = gzipped ? gzip(page) : std::move(page);
    return {};
  }
};

class HttplibServer final : public Server {
 public:
  explicit HttplibServer(std::shared_ptr<Core> core) : core_(std::move(core)) {}
  ~HttplibServer() override { Stop(); }

  Result<void> Listen() override {
    auto& c = *core_;
    std::lock_guard lock(c.stateMutex);
    if (c.listening) return {};
    if (c.options.port < 0 || c.options.port > 65535) return fail(fmt::format("invalid port {}", c.options.port));
    int fd = -1;
    c.http.set_socket_options([&fd](socket_t sock) {
      int on = 1;
      setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
      setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      fd = sock;
    });
    errno = 0;
    int port = c.options.port == 0 ? c.http.bind_to_any_port("127.0.0.1")
                                   : (c.http.bind_to_port("127.0.0.1", c.options.port) ? c.options.port : -1);
    int err = errno;
    if (port <= 0) {
      return fail(fmt::format("listen tcp 127.0.0.1:{}: bind: {}", c.options.port,
                              err ? std::generic_category().message(err) : std::string("failed")));
    }
    // The library listens with a backlog of 5, too few for a browser opening
    // many connections at once next to many open live-reload streams.
    if (fd >= 0) ::listen(fd, SOMAXCONN);
    c.listenFd = fd;
    c.port = port;
    c.assetBase = localAssetBase(port);
    c.listening = true;
    return {};
  }

  Result<void> Start() override {
    if (auto listened = Listen(); !listened) return listened;
    auto& c = *core_;
    {
      std::lock_guard lock(c.stateMutex);
      if (c.serving) return fail("server already started");
      if (c.stopping) return {};
      c.serving = true;
    }
    // The library's writes may raise SIGPIPE when a browser hangs up; threads
    // inherit the mask, so the connection threads see EPIPE instead.
    sigset_t pipeOnly, previous;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeOnly, &previous);
    bool ok = c.http.listen_after_bind();
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    c.http.finish();
    {
      std::lock_guard lock(c.stateMutex);
      c.serving = false;
      c.listening = false;
    }
    c.stateChanged.notify_all();
    if (!ok && !c.stopping) return fail(fmt::format("serve on 127.0.0.1:{}: accepting connections failed", c.port));
    return {};
  }

  void Stop() override {
    auto& c = *core_;
    c.stopping = true;
    c.broker.shutdown();
    c.clients.stopAll();
    std::unique_lock lock(c.stateMutex);
    if (!c.serving) {
      // Bound but never served: the library closes the socket only from its accept loop.
      if (c.listening && c.listenFd >= 0) ::close(c.listenFd);
      c.listening = false;
      c.listenFd = -1;
      return;
    }
    // stop() does nothing before the accept loop runs, so ask until it is gone.
    while (c.serving) {
      lock.unlock();
      if (c.http.is_running()) c.http.stop();
      lock.lock();
      c.stateChanged.wait_for(lock, 10ms, [&] { return !c.serving; });
    }
  }

  void PushEvent(std::string text) override { core_->broker.push(fileChangeEvent(text)); }

  void ShowSyncError(std::string file, std::string message) override {
    core_->broker.stand(file, syncErrorEvent(file, message));
  }

  void ClearSyncError(std::string file) override { core_->broker.clearStanding(file, syncClearedEvent(file)); }

  int port() const override { return core_->port; }

 private:
  std::shared_ptr<Core> core_;
};

}  // namespace

}  // namespace quorva::proxy

namespace quorva::ondemand {

Result<std::unique_ptr<proxy::Server>> newHttplibProxyServer(proxy::ServerOptions options) {
  using namespace proxy;
  auto backend = parseBackendURL(options.backendURL);
  if (!backend) return wrap("invalid backend URL", backend.error());
  auto upstream = upstreamProxy(*backend, options.network);
  if (!upstream) return std::unexpected(upstream.error());
  std::shared_ptr<Core> core;
  try {
    core = std::make_shared<Core>(std::move(options), std::move(*backend), std::move(*upstream));
  } catch (const std::exception& e) {
    return fail(fmt::format("start the preview server: {}", e.what()));
  }
  core->assetBase = localAssetBase(core->options.port);
  auto& http = core->http;
  http.set_keep_alive_timeout(kKeepAliveSeconds);  // what the answers announce
  http.set_tcp_nodelay(true);
  http.set_keep_alive_max_count(1000);
  http.set_payload_max_length(std::size_t{64} << 20);
  Core* raw = core.get();  // the library lives inside the core, so its handlers cannot outlive it
  auto handler = [raw](const httplib::Request& req, httplib::Response& res) { raw->route(req, res); };
  routeEveryMethod(http, ".*", handler);
  return std::unique_ptr<Server>(new HttplibServer(std::move(core)));
}

}  // namespace quorva::ondemand
