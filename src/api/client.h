#pragma once
// The platform API client: one per command run, read-only after NewClient and
// safe to share between threads (each request gets its own transfer handle).
// Threads sharing one Client slow down together: while one waits out a rate
// limit, no other request of that Client starts.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "api/network.h"
#include "api/rate_limit.h"
#include "api/records.h"
#include "config/config.h"
#include "support/error.h"

namespace quorva::api {

inline constexpr std::chrono::seconds kRequestTimeout{30};

// The largest answers the client takes, so that a platform (or whatever
// answers in its place) cannot grow the program without bound: any JSON
// answer, and a theme file downloaded. A longer one fails naming the limit.
inline constexpr std::size_t kMaxAnswerBytes = std::size_t{16} << 20;
inline constexpr std::size_t kMaxDownloadBytes = std::size_t{256} << 20;
// The largest local file an upload sends: it is read whole and sent in one
// body, so a larger (or sparse) file fails naming the limit instead.
inline constexpr std::size_t kMaxUploadBytes = std::size_t{256} << 20;

// The content of a local file to upload: a regular file of at most
// kMaxUploadBytes. A FIFO or device is never read (a FIFO would wait for a
// writer); a missing file fails with "open <path>: …".
Result<std::string> ReadUploadFile(const std::filesystem::path& localPath);

// Given one line for each exchange with the platform (each sending of a
// request, a rate limit's repeats included): method, URL, status or failure,
// time taken and the answer's request id. The token shows as "Bearer ***" and
// no body is ever part of it. Called on the thread that made the exchange.
using ExchangeTrace = std::function<void(const std::string& line)>;

class Client {
 public:
  Client(std::string baseURL, std::string token, std::chrono::milliseconds timeout = kRequestTimeout,
         RateLimitWaits waits = {}, ExchangeTrace trace = {}, Network network = {});
  ~Client();
  Client(Client&&) noexcept;
  Client& operator=(Client&&) noexcept;

  const std::string& baseURL() const;

  Result<WhoAmIResponse> WhoAmI() const;
  Result<StoreListResponse> ListStores() const;
  Result<StoreCreateResponse> CreateStore(const std::string& name, const std::string& type,
                                          const std::string& plan) const;
  Result<StoreGetResponse> GetStore(const std::string& store) const;
  Result<> ResetStore(const std::string& store) const;
  Result<TransferResponse> TransferStore(const std::string& store, const std::string& email) const;
  Result<PreviewLinkResponse> CreatePreviewLink(const std::string& store, long long days) const;
  Result<> InvalidateCache(const std::string& store) const;
  Result<StoreThemesResponse> ListStoreThemes(const std::string& store) const;
  Result<StoreThemeDetail> GetStoreTheme(const std::string& store, const std::string& theme) const;
  Result<ThemeActionResponse> PublishStoreTheme(const std::string& store, const std::string& theme) const;
  Result<ThemeActionResponse> DuplicateStoreTheme(const std::string& store, const std::string& theme,
                                                  const std::string& name) const;
  Result<ThemeActionResponse> RenameStoreTheme(const std::string& store, const std::string& theme,
                                               const std::string& name) const;
  Result<> DeleteStoreTheme(const std::string& store, const std::string& theme, bool force) const;
  Result<std::vector<DeveloperApp>> ListDeveloperApps() const;
  Result<DeveloperApp> GetDeveloperApp(const std::string& app) const;
  Result<DeveloperApp> CreateDeveloperApp(const DeveloperAppMutation& mutation) const;
  Result<DeveloperApp> UpdateDeveloperApp(const std::string& app, const DeveloperAppMutation& mutation) const;
  // Updates `current` (by its ID), sending empty what the mutation empties (toUpdateJSON).
  Result<DeveloperApp> UpdateDeveloperApp(const DeveloperApp& current, const DeveloperAppMutation& mutation) const;

  // Theme files of a store. The three transfers report failures with their own
  // messages and pass transport errors on without the "request failed" prefix.
  Result<FileListResponse> ListFiles(const std::string& store) const;
  // Multipart PUT of localPath's bytes under the theme-relative `path`.
  Result<> UploadFile(const std::string& store, const std::string& path,
                      const std::filesystem::path& localPath) const;
  // The same upload of bytes already read, sent with the file name `fileName`.
  Result<> UploadContent(const std::string& store, const std::string& path, const std::string& fileName,
                         const std::string& content) const;
  // The file's bytes, exactly as stored.
  Result<std::string> DownloadFile(const std::string& store, const std::string& path) const;
  Result<> DeleteFile(const std::string& store, const std::string& path) const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// baseURL = config.GetAPIURL(), token = config.Token, the 30-second limit.
Client NewClient(const config::Config& config, std::chrono::milliseconds timeout = kRequestTimeout,
                 RateLimitWaits waits = {}, ExchangeTrace trace = {}, Network network = {});

}  // namespace quorva::api
