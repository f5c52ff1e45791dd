#pragma once
// A headless Chromium driven over its DevTools protocol (a WebSocket of JSON
// messages), for tests that need a real browser on a page we serve.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace quorva::test {

class Browser {
 public:
  // Starts Chromium with a fresh profile in `profileDir`; nothing when it
  // cannot be found or does not start (the reason is in `why`).
  static std::optional<Browser> launch(const std::filesystem::path& profileDir, std::string& why);
  // Another tab of the same browser, driven on a connection of its own; it
  // must not outlive the browser that opened it.
  std::optional<Browser> openTab(std::string& why);

  Browser(Browser&& other) noexcept;
  Browser& operator=(Browser&&) = delete;
  ~Browser();  // the browser that launch() started: ends its process group

  // One protocol call on the page; throws std::runtime_error on an error answer or timeout.
  nlohmann::json call(const std::string& method, nlohmann::json params = nlohmann::json::object(),
                      std::chrono::milliseconds limit = std::chrono::seconds(20));
  // The value of a JavaScript expression in the page (null when it throws).
  nlohmann::json evaluate(const std::string& expression);
  // Evaluates `expression` until it yields true or `limit` passes.
  bool waitUntil(const std::string& expression, std::chrono::milliseconds limit = std::chrono::seconds(20));

  // Protocol events received so far (method and params), oldest first. Once
  // Network.enable was called, those of the page's workers are among them.
  const std::vector<nlohmann::json>& events() const { return events_; }
  // Reads pending events for up to `limit`.
  void pump(std::chrono::milliseconds limit);

 private:
  Browser() = default;
  bool attach(const std::string& pagePath, std::string& why);
  void record(nlohmann::json event);
  void sendText(const std::string& text);
  std::optional<std::string> receive(std::chrono::steady_clock::time_point deadline);
  bool fill(std::size_t bytes, std::chrono::steady_clock::time_point deadline);

  pid_t pid_ = -1;  // -1 for a tab opened by openTab
  int port_ = 0;     // the debugging port
  int fd_ = -1;
  int nextId_ = 1;
  bool followWorkers_ = false;
  std::string buffer_;
  std::vector<nlohmann::json> events_;
};

}  // namespace quorva::test
