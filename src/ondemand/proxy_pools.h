#pragma once
// The threads and platform connections the preview proxy's server keeps:
// threads that serve browser requests and run the platform side of forwarded
// ones, and keep-alive connections to the platform.

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "proxy/upstream_proxy.h"

namespace quorva::ondemand {

// Threads that run tasks, kept a while when idle and reused, so that neither
// a page load nor a kept-alive connection starts a thread per request. Past
// `limit` threads, tasks wait their turn for one to come free instead of
// being refused.
class ReusedThreads {
 public:
  explicit ReusedThreads(std::size_t limit = std::numeric_limits<std::size_t>::max()) : limit_(limit) {}
  ReusedThreads(const ReusedThreads&) = delete;
  ReusedThreads& operator=(const ReusedThreads&) = delete;
  ~ReusedThreads() { shutdown(); }

  void run(std::function<void()> task);
  // Runs the tasks still queued and waits for every thread to end.
  void shutdown();

 private:
  void work();

  std::size_t limit_;
  std::mutex mutex_;
  std::condition_variable queued_, ended_;
  std::deque<std::function<void()>> tasks_;
  std::size_t threads_ = 0;
  std::size_t busy_ = 0;  // threads running a task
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
