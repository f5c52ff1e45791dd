#pragma once
// The threads and platform connections the preview proxy's server keeps:
// a thread per browser connection, threads that run the platform side of
// forwarded requests, and keep-alive connections to the platform.

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "proxy/upstream_proxy.h"

namespace quorva::ondemand {

// One thread per connection, up to a bound; connections past it wait for a
// thread to come free instead of being refused.
class ConnectionThreads final : public httplib::TaskQueue {
 public:
  explicit ConnectionThreads(std::size_t limit) : limit_(limit) {}

  void enqueue(std::function<void()> fn) override;
  // Waits until every connection has been served.
  void shutdown() override;

 private:
  void work(std::function<void()> fn);

  std::size_t limit_;
  std::mutex mutex_;
  std::condition_variable idle_;
  std::size_t running_ = 0;
  std::deque<std::function<void()>> queued_;
};

// Threads that run the platform side of forwarded requests, so a body can be
// streamed to the browser while it is still arriving. Idle threads are kept
// a while and reused, so a page load does not start a thread per request.
class TransferThreads {
 public:
  TransferThreads() = default;
  TransferThreads(const TransferThreads&) = delete;
  TransferThreads& operator=(const TransferThreads&) = delete;
  // Runs the tasks still queued and waits for every thread to end.
  ~TransferThreads();

  void run(std::function<void()> task);

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> tasks_;
  std::size_t threads_ = 0, idle_ = 0;
  bool closing_ = false;
};

// Keep-alive connections to the platform, reused across requests. A client
// serves one request at a time, so each transfer takes one for itself.
class UpstreamClients {
 public:
  // `proxy`: the proxy every connection goes through, if any; `caFile`: the
  // certificates trusted in place of the system's, if named; `silenceLimit`:
  // how long a read or write may wait on the platform.
  UpstreamClients(std::string origin, std::optional<proxy::UpstreamProxy> proxy, std::string caFile,
                  std::chrono::milliseconds silenceLimit)
      : origin_(std::move(origin)), proxy_(std::move(proxy)), caFile_(std::move(caFile)),
        silenceLimit_(silenceLimit) {}

  // An idle client or a new one; null once stopAll() has been called, so no
  // exchange starts that nobody would break off.
  std::unique_ptr<httplib::Client> take();
  // `reusable`: the exchange ended cleanly, so its connection may serve another.
  void give(std::unique_ptr<httplib::Client> client, bool reusable);
  // Breaks off every exchange in progress (a platform that went silent would
  // otherwise hold a stop for the whole idle timeout).
  void stopAll();

 private:
  std::string origin_;
  std::optional<proxy::UpstreamProxy> proxy_;
  std::string caFile_;
  std::chrono::milliseconds silenceLimit_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<httplib::Client>> idle_;
  std::vector<httplib::Client*> busy_;
  bool stopped_ = false;
};

}  // namespace quorva::ondemand
