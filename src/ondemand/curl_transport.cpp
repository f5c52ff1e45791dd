// api::Transport on libcurl, inside the on-demand library.

#include <curl/curl.h>
#include <fmt/format.h>

#include <cctype>
#include <cstring>
#include <mutex>
#include <string_view>

#include "api/transport.h"
#include "ondemand/implementations.h"
#include "support/file_read.h"
#include "support/quote.h"
#include "support/text.h"

namespace quorva::ondemand {

using api::HttpOutcome;
using api::HttpRequest;
using api::Stage;
using support::lowerFirst;

namespace {

constexpr std::size_t kMaxIdleHandles = 16;
constexpr long kMaxRedirects = 10;
// The system's whole bundle is a few hundred kilobytes.
constexpr std::size_t kMaxCAFileBytes = 64u << 20;

// curl_global_init is not thread-safe and must run once before any handle exists.
void initCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// What the header callback learns about the answer that is arriving.
struct Progress {
  int status = 0;
  bool headersDone = false;
  bool hasLocation = false;
  std::string retryAfter;
  std::string requestID;
  std::string* body = nullptr;
  std::size_t maxBody = 0;  // 0: no limit
  bool tooLarge = false;
};

// A header's value without the white space around it, into `into`; false
// when it cannot be kept (no exception may cross libcurl's C frames).
bool keepValue(std::string_view value, std::string& into) noexcept {
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ' || value.back() == '\t'))
    value.remove_suffix(1);
  try {
    into.assign(value);
    return true;
  } catch (...) {
    return false;
  }
}

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto* p = static_cast<Progress*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    // A new answer begins (after an interim 1xx or a followed redirect).
    p->headersDone = false;
    p->hasLocation = false;
    p->retryAfter.clear();
    p->requestID.clear();
    p->status = 0;
    if (auto space = line.find(' '); space != std::string_view::npos) {
      int code = 0;
      for (std::size_t i = space + 1; i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])); ++i)
        code = code * 10 + (line[i] - '0');
      p->status = code;
    }
  } else if (line == "\r\n" || line == "\n") {
    p->headersDone = true;
  } else if (line.size() > 9 && strncasecmp(line.data(), "location:", 9) == 0) {
    p->hasLocation = true;
  } else if (line.size() > 12 && strncasecmp(line.data(), "retry-after:", 12) == 0) {
    if (!keepValue(line.substr(12), p->retryAfter)) return 0;
  } else if (line.size() > 13 && strncasecmp(line.data(), "x-request-id:", 13) == 0) {
    if (!keepValue(line.substr(13), p->requestID)) return 0;
  }
  return size * count;
}

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* p = static_cast<Progress*>(user);
  // A followed redirect's own body is not the answer.
  if (p->status >= 300 && p->status < 400 && p->hasLocation) return size * count;
  if (p->maxBody != 0 && p->body->size() + size * count > p->maxBody) {
    p->tooLarge = true;
    return 0;  // makes libcurl stop with a write error
  }
  try {
    p->body->append(data, size * count);
  } catch (...) {
    return 0;  // no exception may cross libcurl's C frames
  }
  return size * count;
}

struct SList {
  curl_slist* list = nullptr;
  ~SList() { curl_slist_free_all(list); }
  void add(const std::string& line) { list = curl_slist_append(list, line.c_str()); }
};

// Each exchange takes its own transfer handle from a pool, so idle
// connections are reused and threads never share a handle.
struct Pool {
  std::mutex mu;
  std::vector<CURL*> idle;

  ~Pool() {
    for (CURL* h : idle) curl_easy_cleanup(h);
  }

  CURL* take() {
    {
      std::lock_guard lock(mu);
      if (!idle.empty()) {
        CURL* h = idle.back();
        idle.pop_back();
        return h;
      }
    }
    return curl_easy_init();
  }

  // A reset handle keeps its open connections, so the next request can reuse them.
  void give(CURL* h) {
    curl_easy_reset(h);
    std::lock_guard lock(mu);
    if (idle.size() < kMaxIdleHandles) {
      idle.push_back(h);
      return;
    }
    curl_easy_cleanup(h);
  }
};

// `url` with the bytes that may not appear in a URL percent-encoded;
// everything else, "%" escapes included, stays as written.
std::string escapeURL(std::string_view url) {
  static constexpr std::string_view kUnsafe = "\"<>\\^`{|}";
  std::string out;
  out.reserve(url.size());
  for (char c : url) {
    auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b >= 0x7F || kUnsafe.find(c) != std::string_view::npos) {
      out += fmt::format("%{:02X}", b);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Why a certificate file the user named cannot serve, or nothing when it can.
// A file that cannot be read must not leave libcurl to fall back on the
// system's authorities, nor show only as a failed handshake: it is named.
Error checkCAFile(const api::Network& network) {
  if (network.caFile.empty()) return {};
  auto text = support::readRegularFile(network.caFile, kMaxCAFileBytes);
  if (!text) return Error{"certificate file from " + network.caFileVariable + ": " + text.error().message};
  return {};
}

class CurlTransport final : public api::Transport {
 public:
  CurlTransport(std::chrono::milliseconds timeout, api::Network network)
      : timeout_(timeout), network_(std::move(network)), caFileError_(checkCAFile(network_)) {}
  HttpOutcome send(const HttpRequest& request) const override;

 private:
  void applyNetwork(CURL* h, const std::string& url) const;

  std::chrono::milliseconds timeout_;
  api::Network network_;
  Error caFileError_;  // empty message: the file, if any, is usable
  mutable Pool pool_;
};

void CurlTransport::applyNetwork(CURL* h, const std::string& url) const {
  // Every choice is made here: an empty proxy and an explicit no-proxy list
  // keep libcurl from reading the process environment on its own. The proxy
  // is the one for the request's scheme; a redirect keeps it.
  curl_easy_setopt(h, CURLOPT_PROXY, network_.proxyFor(url).c_str());
  curl_easy_setopt(h, CURLOPT_NOPROXY, network_.noProxy.c_str());
  if (!network_.caFile.empty()) {
    // In place of the built-in bundle and directory, not beside them.
    curl_easy_setopt(h, CURLOPT_CAINFO, network_.caFile.c_str());
    curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(h, CURLOPT_PROXY_CAINFO, network_.caFile.c_str());
    curl_easy_setopt(h, CURLOPT_PROXY_CAPATH, nullptr);
  }
}

// libcurl's words for a certificate it refused, with what the user can do about it.
std::string certificateAdvice(const api::Network& network) {
  if (network.caFile.empty())
    return " (to trust a private certificate authority, name its certificate file in SSL_CERT_FILE)";
  return fmt::format(" (trusted: only the certificates in {} from {})", support::quote(network.caFile),
                     network.caFileVariable);
}

HttpOutcome CurlTransport::send(const HttpRequest& request) const {
  HttpOutcome out;
  auto failure = [&](Stage stage, std::string detail, ErrorKind kind = ErrorKind::other) {
    out.stage = stage;
    out.error = Error{std::move(detail), kind};
    return out;
  };

  if (!caFileError_.message.empty()) return failure(Stage::build, caFileError_.message);
  initCurlOnce();
  std::string url = escapeURL(request.url);
  CURL* h = pool_.take();
  if (!h) return failure(Stage::request, "cannot create a transfer handle");

  char errors[CURL_ERROR_SIZE] = {};
  Progress progress;
  progress.body = &out.body;
  progress.maxBody = request.maxBodyBytes;

  // Only what the caller names goes out: curl's default Accept, the Expect of
  // large bodies and the form content type of body-less POSTs are switched off.
  SList headers;
  headers.add("Accept:");
  headers.add("Expect:");
  bool hasContentType = false;
  for (const auto& [name, value] : request.headers) {
    if (strcasecmp(name.c_str(), "Content-Type") == 0) hasContentType = true;
    headers.add(name + ": " + value);
  }
  if (!hasContentType) headers.add("Content-Type:");

  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout_.count()));
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
  // A base URL or a redirect must not turn an API call into a file read or another protocol.
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errors);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &progress);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &progress);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.list);
  applyNetwork(h, url);

  if (request.method == "GET") {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else {
    if (request.method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    if (request.body || request.method == "POST" || request.method == "PUT") {
      curl_off_t size = request.body ? static_cast<curl_off_t>(request.body->size()) : 0;
      curl_easy_setopt(h, CURLOPT_POST, 1L);
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, size);
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body ? request.body->data() : "");
    }
  }

  CURLcode code = curl_easy_perform(h);
  pool_.give(h);

  out.retryAfter = std::move(progress.retryAfter);
  out.requestID = std::move(progress.requestID);
  if (code == CURLE_OK) {
    out.status = progress.status;
    return out;
  }

  out.bodyTooLarge = progress.tooLarge;
  std::string detail = progress.tooLarge ? fmt::format("response larger than {} bytes", request.maxBodyBytes)
                       : errors[0]      ? std::string(errors)
                                        : std::string(curl_easy_strerror(code));
  while (!detail.empty() && (detail.back() == '\n' || detail.back() == '\r')) detail.pop_back();
  if (code == CURLE_PEER_FAILED_VERIFICATION) detail += certificateAdvice(network_);
  ErrorKind kind = code == CURLE_OPERATION_TIMEDOUT ? ErrorKind::timeout : ErrorKind::other;
  if (code == CURLE_URL_MALFORMAT) return failure(Stage::build, lowerFirst(detail));
  bool finalAnswer = progress.headersDone && progress.status >= 200 &&
                     !(progress.status >= 300 && progress.status < 400 && progress.hasLocation);
  if (finalAnswer) {
    out.status = progress.status;
    return failure(Stage::read, lowerFirst(detail), kind);
  }
  out.body.clear();
  return failure(Stage::request, lowerFirst(detail), kind);
}

}  // namespace

std::unique_ptr<api::Transport> newCurlTransport(std::chrono::milliseconds timeout, api::Network network) {
  return std::make_unique<CurlTransport>(timeout, std::move(network));
}

}  // namespace quorva::ondemand
