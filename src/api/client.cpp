/*
 * Turns the platform's developer API into typed calls. Each public method builds a path from
 * percent-encoded identifiers, Impl::request adds the base URL, body limit and bearer token, and
 * Impl::exchange sends the request through the rate-limited transport, which may be wrapped in a
 * tracing layer. doJSON maps the outcome's stage and status to a Result, and decoders turn the
 * body into records. App endpoints accept an enveloped or a bare answer, and file upload, download
 * and delete handle a body cut short in their own ways.
 */
#include "api/client.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <random>

#include "api/multipart.h"
#include "api/records_json.h"
#include "api/transport.h"
#include "support/json_input.h"
#include "support/bytes.h"
#include "support/file_read.h"
#include "support/quote.h"

namespace quorva::api {

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

// kStores ends in a slash, so storePath appends the encoded store directly. kApps does not, so app
// paths add their own "/".
const std::string kStores = "/api/developer/stores/";
const std::string kApps = "/api/developer/apps";

// Identifiers come from flags, environment variables and project files, so each
// is percent-encoded as one path segment: "?", "#", "/" or a dot segment in it
// must never change which endpoint a request with the user's token reaches.
// Ordinary identifiers (UUIDs, handles) are unchanged by this.
std::string seg(std::string_view id) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // Only an id that is exactly "." or ".." has its dots escaped, to "%2E" or "%2E%2E". A dot
  // inside "v1.2" stays as it is.
  const bool dotSegment = id == "." || id == "..";
  std::string out;
  out.reserve(id.size());
  for (unsigned char c : id) {
    // OR-ing 0x20 folds ASCII capitals onto lowercase, so one range check covers both cases. Every
    // other byte, UTF-8 bytes included, is escaped. For example, "a/b" becomes "a%2Fb" and byte
    // 0xC3 becomes "%C3".
    bool unreserved = (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || c == '-' || c == '_' || c == '~' || (c == '.' && !dotSegment);
    if (unreserved) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // High nibble first, then low: '/' (0x2F) gives "2" then "F".
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

// A theme file's key keeps its "/" separators; each part between them is one segment.
std::string segments(std::string_view key) {
  // For example, "sections/a b.liquid" gives "sections/a%20b.liquid". Empty parts from a leading
  // slash or "a//b" stay empty, so every slash is kept in place.
  std::string out;
  for (std::size_t start = 0;;) {
    std::size_t slash = key.find('/', start);
    out += seg(key.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) return out;
    out += '/';
    start = slash + 1;
  }
}

std::string storePath(const std::string& store) { return kStores + seg(store); }

// For example, store "s1" and theme "t 2" give "/api/developer/stores/s1/themes/t%202".
std::string themePath(const std::string& store, const std::string& theme) {
  return storePath(store) + "/themes/" + seg(theme);
}

// Compact JSON; text that is not valid UTF-8 is replaced rather than refused.
std::string encode(const ordered_json& body) {
  // An indent of -1 means no newlines or indentation. The replace handler puts U+FFFD where
  // invalid UTF-8 would otherwise throw.
  return body.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

// A failing answer: the envelope's own text when it has one, else status and raw body.
Error apiError(int status, const std::string& body) {
  // Only 404 is marked notFound, which callers can tell apart from every other failing status.
  ErrorKind kind = status == 404 ? ErrorKind::notFound : ErrorKind::other;
  auto envelope = support::parseJSON(body);
  if (envelope && envelope->is_object()) {
    auto it = envelope->find("error");
    // An "error" member that is empty or not a string falls through to the status-and-body form.
    if (it != envelope->end() && it->is_string() && !it->get<std::string>().empty()) {
      return Error{support::terminalText(it->get<std::string>(), support::LineBreaks::keep), kind};
    }
  }
  // Printed as the command's error: nothing the platform sent may reach the terminal raw.
  return Error{fmt::format("API error ({}): {}", status, support::terminalText(body, support::LineBreaks::keep)), kind};
}

template <class T>
Result<T> decodeAnswer(const std::string& body) {
  auto record = decodeRecord<T>(body);
  if (!record) return wrap("parse response", record.error());
  return record;
}

// The "app" member of an app envelope: nothing when it is missing or null.
Result<std::optional<DeveloperApp>> decodeAppEnvelope(const std::string& body) {
  // A null body, or an object without a non-null "app", yields an empty optional. Callers read
  // that as a cue to decode a bare record. An array or scalar body is an error.
  auto j = parseJSON(body);
  if (!j) return wrap("parse response", j.error());
  if (!j->is_object() && !j->is_null()) {
    return wrap("parse response", Error{fmt::format("cannot decode {} into an app envelope", j->type_name())});
  }
  if (j->is_null()) return std::optional<DeveloperApp>();
  auto it = j->find("app");
  if (it == j->end() || it->is_null()) return std::optional<DeveloperApp>();
  DeveloperApp app;
  if (auto r = fromJSON(*it, app); !r) return wrap("parse response", r.error());
  return std::optional<DeveloperApp>(std::move(app));
}

// An object without "apps", or a null body, yields an empty list. A bare array is an error, which
// is what makes ListDeveloperApps try its second request.
Result<std::vector<DeveloperApp>> decodeAppListEnvelope(const std::string& body) {
  auto j = parseJSON(body);
  if (!j) return wrap("parse response", j.error());
  if (!j->is_object() && !j->is_null()) {
    return wrap("parse response", Error{fmt::format("cannot decode {} into an app list envelope", j->type_name())});
  }
  std::vector<DeveloperApp> apps;
  if (j->is_object()) {
    if (auto it = j->find("apps"); it != j->end()) {
      if (auto r = fromJSON(*it, apps); !r) return wrap("parse response", r.error());
    }
  }
  return apps;
}

// A multipart boundary as long and as random as common HTTP stacks make them.
std::string randomBoundary() {
  // Each thread seeds its generator once. Thirty random bytes, written as two hex digits each,
  // give 60 characters.
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  std::string out;
  for (int i = 0; i < 30; ++i) out += fmt::format("{:02x}", static_cast<unsigned>(rng() & 0xFF));
  return out;
}

// Each exchange as the trace shows it, under the rate limiter so that every
// sending is told, a rate limit's repeats included. Only the header the client
// itself adds is named, the credential masked whatever it holds.
class TracedTransport : public Transport {
 public:
  TracedTransport(std::unique_ptr<Transport> inner, ExchangeTrace trace)
      : inner_(std::move(inner)), trace_(std::move(trace)) {}

  // Times the inner send and reports it after it returns. The answer is passed back unchanged, so
  // tracing never alters an outcome.
  HttpOutcome send(const HttpRequest& r) const override {
    const auto started = std::chrono::steady_clock::now();
    HttpOutcome answer = inner_->send(r);
    trace_(line(r, answer,
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)));
    return answer;
  }

 private:
  // For example: "[debug] GET <url> → 200 in 35 ms, X-Request-Id: abc". Only done and read
  // outcomes have a status. Every text from the request or answer goes through terminalText.
  static std::string line(const HttpRequest& r, const HttpOutcome& answer, std::chrono::milliseconds took) {
    std::string line = fmt::format("[debug] {} {}", r.method, support::terminalText(r.url));
    for (const auto& [name, value] : r.headers)
      if (name == "Authorization") line += " (Authorization: Bearer ***)";
    if (answer.stage == Stage::done || answer.stage == Stage::read) {
      line += fmt::format(" → {}", answer.status);
    } else {
      line += " → no answer: " + support::terminalText(answer.error.message);
    }
    line += fmt::format(" in {} ms", took.count());
    if (answer.stage == Stage::read) line += ", body cut short: " + support::terminalText(answer.error.message);
    if (!answer.requestID.empty()) line += ", X-Request-Id: " + support::terminalText(answer.requestID);
    return line;
  }

  std::unique_ptr<Transport> inner_;
  ExchangeTrace trace_;
};

// Without a trace the transport is returned unwrapped.
std::unique_ptr<Transport> traced(std::unique_ptr<Transport> transport, ExchangeTrace trace) {
  if (!trace) return transport;
  return std::make_unique<TracedTransport>(std::move(transport), std::move(trace));
}

}  // namespace

// `transport` must be declared before `limited`. Members are built in declaration order, and
// `limited` binds to *transport in its initializer.
struct Client::Impl {
  std::string baseURL;
  std::string token;
  std::unique_ptr<Transport> transport;  // traced when asked
  RateLimitedTransport limited;          // over `transport`

  Impl(std::string base, std::string tok, std::chrono::milliseconds timeout, RateLimitWaits waits, ExchangeTrace trace,
       Network network)
      : baseURL(std::move(base)),
        token(std::move(tok)),
        transport(traced(newTransport(timeout, std::move(network)), std::move(trace))),
        limited(*transport, std::move(waits)) {}

  // The exchange, with a failure naming the request it belongs to. Every
  // request of the Client passes here, so every one waits out rate limits.
  HttpOutcome exchange(const HttpRequest& r) const {
    // Every outcome other than done gets the method and URL in its message, for example `GET
    // "<url>": <reason>`. This includes read outcomes that carry a status.
    HttpOutcome answer = limited.send(r);
    if (answer.stage != Stage::done)
      answer.error.message = fmt::format("{} \"{}\": {}", r.method, r.url, answer.error.message);
    return answer;
  }

  HttpRequest request(std::string method, const std::string& path) const {
    HttpRequest r;
    r.method = std::move(method);
    r.url = baseURL + path;
    r.maxBodyBytes = kMaxAnswerBytes;
    // With an empty token no Authorization header is added at all.
    if (!token.empty()) r.headers.emplace_back("Authorization", "Bearer " + token);
    return r;
  }

  // The common JSON exchange; the answer's body when its status is below 400.
  Result<std::string> doJSON(std::string method, const std::string& path,
                             std::optional<std::string> body = std::nullopt) const {
    HttpRequest r = request(std::move(method), path);
    // Content-Type is set only when there is a body. GET and the unread POSTs and DELETEs send
    // none.
    if (body) r.headers.emplace_back("Content-Type", "application/json");
    r.body = std::move(body);
    HttpOutcome answer = exchange(r);
    // Build errors pass through as they are, while request and read failures are wrapped. A body
    // cut short therefore fails here even under a 2xx status.
    switch (answer.stage) {
      case Stage::build: return std::unexpected(answer.error);
      case Stage::request: return wrap("request failed", answer.error);
      case Stage::read: return wrap("read response", answer.error);
      case Stage::done: break;
    }
    // Statuses of 400 and above go through apiError, so a 404 keeps its notFound kind.
    if (answer.status >= 400) return std::unexpected(apiError(answer.status, answer.body));
    return std::move(answer.body);
  }

  template <class T>
  Result<T> get(const std::string& path) const {
    auto body = doJSON("GET", path);
    if (!body) return std::unexpected(body.error());
    return decodeAnswer<T>(*body);
  }

  template <class T>
  Result<T> send(std::string method, const std::string& path, const ordered_json& payload) const {
    auto body = doJSON(std::move(method), path, encode(payload));
    if (!body) return std::unexpected(body.error());
    return decodeAnswer<T>(*body);
  }

  // The body's content is ignored, but the exchange must still reach done with a status below 400.
  Result<> sendUnread(std::string method, const std::string& path) const {
    auto body = doJSON(std::move(method), path);
    if (!body) return std::unexpected(body.error());
    return {};
  }

  Result<ThemeActionResponse> themeAction(std::string method, const std::string& path,
                                          std::optional<std::string> payload) const {
    auto body = doJSON(std::move(method), path, std::move(payload));
    if (!body) return std::unexpected(body.error());
    // Theme actions have their own decoder instead of decodeRecord.
    auto answer = decodeThemeActionResponse(*body);
    if (!answer) return wrap("parse response", answer.error());
    return answer;
  }

  // An app answer in its envelope, or else the same request again read as a bare record.
  Result<DeveloperApp> appWithRetry(const std::string& method, const std::string& path,
                                    const std::optional<std::string>& payload) const {
    // If the first answer is not an envelope holding an app, the same method, path and payload are
    // sent a second time. That second answer is decoded as a bare DeveloperApp.
    auto body = doJSON(method, path, payload);
    if (!body) return std::unexpected(body.error());
    auto enveloped = decodeAppEnvelope(*body);
    if (!enveloped) return std::unexpected(enveloped.error());
    if (*enveloped) return std::move(**enveloped);
    auto again = doJSON(method, path, payload);
    if (!again) return std::unexpected(again.error());
    return decodeAnswer<DeveloperApp>(*again);
  }
};

Client::Client(std::string baseURL, std::string token, std::chrono::milliseconds timeout, RateLimitWaits waits,
               ExchangeTrace trace, Network network)
    : impl_(std::make_unique<Impl>(std::move(baseURL), std::move(token), timeout, std::move(waits), std::move(trace),
                                   std::move(network))) {}
// The special members are defined here because unique_ptr<Impl> needs Impl to be a complete type
// where it is destroyed.
Client::~Client() = default;
Client::Client(Client&&) noexcept = default;
Client& Client::operator=(Client&&) noexcept = default;

const std::string& Client::baseURL() const { return impl_->baseURL; }

Result<WhoAmIResponse> Client::WhoAmI() const {
  auto body = impl_->doJSON("GET", "/api/dashboard/me");
  if (!body) return std::unexpected(body.error());
  auto me = parseJSON(*body);
  if (!me) return wrap("parse response", me.error());
  // A null body is accepted, and every field then stays empty.
  if (!me->is_object() && !me->is_null()) {
    return wrap("parse response", Error{fmt::format("cannot decode {} into an object", me->type_name())});
  }
  auto getString = [&](const char* key) -> std::string {
    if (!me->is_object()) return "";
    auto it = me->find(key);
    // Missing or non-string members read as "". A user with no names therefore gets the Name " ".
    return it != me->end() && it->is_string() ? it->get<std::string>() : "";
  };

  WhoAmIResponse out;
  out.User.ID = getString("id");
  out.User.Email = getString("email");
  out.User.Name = getString("first_name") + " " + getString("last_name");
  bool developer = false;
  if (me->is_object()) {
    auto it = me->find("is_developer");
    // Only a boolean true counts. The developer entry reuses the user's id and name.
    developer = it != me->end() && it->is_boolean() && it->get<bool>();
  }
  if (developer) out.Developer = WhoAmIDeveloper{out.User.ID, out.User.Name};
  return out;
}

Result<StoreListResponse> Client::ListStores() const {
  return impl_->get<StoreListResponse>("/api/developer/stores");
}

Result<StoreCreateResponse> Client::CreateStore(const std::string& name, const std::string& type,
                                                const std::string& plan) const {
  // ordered_json keeps insertion order, so the body is sent as
  // {"name","store_type","plan_override"}.
  ordered_json body;
  body["name"] = name;
  body["store_type"] = type;
  body["plan_override"] = plan;
  return impl_->send<StoreCreateResponse>("POST", "/api/developer/stores", body);
}

Result<StoreGetResponse> Client::GetStore(const std::string& store) const {
  return impl_->get<StoreGetResponse>(storePath(store));
}

Result<> Client::ResetStore(const std::string& store) const {
  return impl_->sendUnread("POST", storePath(store) + "/reset");
}

Result<TransferResponse> Client::TransferStore(const std::string& store, const std::string& email) const {
  ordered_json body;
  body["merchant_email"] = email;
  return impl_->send<TransferResponse>("POST", storePath(store) + "/transfer", body);
}

Result<PreviewLinkResponse> Client::CreatePreviewLink(const std::string& store, long long days) const {
  ordered_json body;
  // Sent as a JSON number, not a string.
  body["expires_in_days"] = days;
  return impl_->send<PreviewLinkResponse>("POST", storePath(store) + "/preview-link", body);
}

Result<> Client::InvalidateCache(const std::string& store) const {
  return impl_->sendUnread("POST", storePath(store) + "/invalidate-cache");
}

Result<StoreThemesResponse> Client::ListStoreThemes(const std::string& store) const {
  return impl_->get<StoreThemesResponse>(storePath(store) + "/themes");
}

Result<StoreThemeDetail> Client::GetStoreTheme(const std::string& store, const std::string& theme) const {
  auto body = impl_->doJSON("GET", themePath(store, theme));
  if (!body) return std::unexpected(body.error());
  auto detail = decodeStoreThemeDetail(*body);
  if (!detail) return wrap("parse response", detail.error());
  return detail;
}

Result<ThemeActionResponse> Client::PublishStoreTheme(const std::string& store, const std::string& theme) const {
  return impl_->themeAction("POST", themePath(store, theme) + "/publish", std::nullopt);
}

Result<ThemeActionResponse> Client::DuplicateStoreTheme(const std::string& store, const std::string& theme,
                                                        const std::string& name) const {
  // Without a name the platform names the copy; the body is then the empty object.
  ordered_json body = ordered_json::object();
  if (!name.empty()) body["name"] = name;
  return impl_->themeAction("POST", themePath(store, theme) + "/duplicate", encode(body));
}

Result<ThemeActionResponse> Client::RenameStoreTheme(const std::string& store, const std::string& theme,
                                                     const std::string& name) const {
  ordered_json body;
  body["name"] = name;
  return impl_->themeAction("PUT", themePath(store, theme) + "/rename", encode(body));
}

Result<> Client::DeleteStoreTheme(const std::string& store, const std::string& theme, bool force) const {
  // The query is appended after encoding, so its "?" is not escaped.
  return impl_->sendUnread("DELETE", themePath(store, theme) + (force ? "?force=true" : ""));
}

Result<std::vector<DeveloperApp>> Client::ListDeveloperApps() const {
  // Platforms answer either {"apps": [...]} or a bare list; the bare form needs a second request.
  auto first = impl_->doJSON("GET", kApps);
  Result<std::vector<DeveloperApp>> enveloped =
      first ? decodeAppListEnvelope(*first) : Result<std::vector<DeveloperApp>>(std::unexpected(first.error()));
  if (enveloped) return enveloped;
  auto second = impl_->doJSON("GET", kApps);
  if (!second) return enveloped;
  auto bare = decodeRecord<std::vector<DeveloperApp>>(*second);
  if (!bare) return enveloped;
  return bare;
}

Result<DeveloperApp> Client::GetDeveloperApp(const std::string& app) const {
  return impl_->appWithRetry("GET", kApps + "/" + seg(app), std::nullopt);
}

Result<DeveloperApp> Client::CreateDeveloperApp(const DeveloperAppMutation& mutation) const {
  // Creating twice would make two apps: a bare answer is read from the same body instead.
  auto body = impl_->doJSON("POST", kApps, encode(toJSON(mutation)));
  if (!body) return std::unexpected(body.error());
  auto enveloped = decodeAppEnvelope(*body);
  if (!enveloped) return std::unexpected(enveloped.error());
  if (*enveloped) return std::move(**enveloped);
  // A body without "app" is decoded as a bare DeveloperApp from this same answer.
  return decodeAnswer<DeveloperApp>(*body);
}

Result<DeveloperApp> Client::UpdateDeveloperApp(const std::string& app, const DeveloperAppMutation& mutation) const {
  return impl_->appWithRetry("PUT", kApps + "/" + seg(app), encode(toJSON(mutation)));
}

Result<DeveloperApp> Client::UpdateDeveloperApp(const DeveloperApp& current,
                                                const DeveloperAppMutation& mutation) const {
  // Uses the current record's ID, and toUpdateJSON receives the current record along with the
  // mutation.
  return impl_->appWithRetry("PUT", kApps + "/" + seg(current.ID), encode(toUpdateJSON(mutation, current)));
}

Result<FileListResponse> Client::ListFiles(const std::string& store) const {
  return impl_->get<FileListResponse>(storePath(store) + "/files");
}

Result<std::string> ReadUploadFile(const std::filesystem::path& localPath) {
  std::error_code ec;
  // The early size check applies only to a regular file whose size can be read. Otherwise the size
  // is 0 and readRegularFile reports the problem.
  const auto size = std::filesystem::is_regular_file(localPath, ec) ? std::filesystem::file_size(localPath, ec) : 0;
  // For example, a file larger than kMaxUploadBytes fails here with a message naming the limit
  // formatted by formatByteSize.
  if (!ec && size > kMaxUploadBytes) {
    return fail(fmt::format("{} is larger than the upload limit of {}", localPath.string(),
                            support::formatByteSize(kMaxUploadBytes)));
  }
  // The limit again while reading: the file may have grown since.
  auto content = support::readRegularFile(localPath, kMaxUploadBytes);
  // A missing local file is not a missing remote record: keep the kind out of it.
  if (!content) return fail(content.error().message);
  return content;
}

Result<> Client::UploadFile(const std::string& store, const std::string& path,
                            const std::filesystem::path& localPath) const {
  auto content = ReadUploadFile(localPath);
  // A missing local file is not a missing remote record: keep the kind out of it.
  if (!content) return fail(content.error().message);
  // `path` is the theme key sent in the form, and the local file's own name becomes the part's
  // file name.
  return UploadContent(store, path, localPath.filename().string(), *content);
}

Result<> Client::UploadContent(const std::string& store, const std::string& path, const std::string& fileName,
                               const std::string& content) const {
  // A fresh boundary is made for each upload, and the body is built around it.
  std::string boundary = randomBoundary();
  std::string body = uploadBody(boundary, path, fileName, content);

  HttpRequest r = impl_->request("PUT", storePath(store) + "/files");
  // Content-Type goes at the front of the headers, ahead of the Authorization header that request
  // added.
  r.headers.emplace(r.headers.begin(), "Content-Type", "multipart/form-data; boundary=" + boundary);
  r.body = std::move(body);
  HttpOutcome answer = impl_->exchange(r);
  // A read failure falls through here and is judged by its status alone.
  if (answer.stage == Stage::build || answer.stage == Stage::request) return std::unexpected(answer.error);
  // A success needs nothing from the body, so a body cut short does not undo it.
  if (answer.status < 400) return {};
  // The status and the raw answer body go into the message as received.
  return fail(fmt::format("upload failed ({}): {}", answer.status, answer.body));
}

Result<std::string> Client::DownloadFile(const std::string& store, const std::string& path) const {
  HttpRequest r = impl_->request("GET", storePath(store) + "/files/" + segments(path));
  // Downloads raise the answer limit from kMaxAnswerBytes to kMaxDownloadBytes.
  r.maxBodyBytes = kMaxDownloadBytes;
  HttpOutcome answer = impl_->exchange(r);
  if (answer.stage == Stage::build || answer.stage == Stage::request) return std::unexpected(answer.error);
  // Status is checked before the read stage, so a 404 with a body cut short still reports
  // notFound, while a success cut short fails.
  if (answer.status >= 400) {
    return fail(fmt::format("download failed: {}", answer.status),
                answer.status == 404 ? ErrorKind::notFound : ErrorKind::other);
  }
  if (answer.stage == Stage::read) return std::unexpected(answer.error);
  return std::move(answer.body);
}

Result<> Client::DeleteFile(const std::string& store, const std::string& path) const {
  // Sends no body and succeeds on any status below 400, even if the answer's body was cut short.
  HttpOutcome answer = impl_->exchange(impl_->request("DELETE", storePath(store) + "/files/" + segments(path)));
  if (answer.stage == Stage::build || answer.stage == Stage::request) return std::unexpected(answer.error);
  if (answer.status < 400) return {};
  return fail(fmt::format("delete failed ({}): {}", answer.status, answer.body),
              answer.status == 404 ? ErrorKind::notFound : ErrorKind::other);
}

Client NewClient(const config::Config& config, std::chrono::milliseconds timeout, RateLimitWaits waits,
                 ExchangeTrace trace, Network network) {
  // Takes the base URL from GetAPIURL and the token from the config's Token field.
  return Client(config.GetAPIURL(), config.Token, timeout, std::move(waits), std::move(trace), std::move(network));
}

}  // namespace quorva::api
