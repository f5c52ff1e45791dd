#pragma once
// The threads and platform connections the preview proxy's server keeps:
// a thread per request being served, threads that run the platform side of
// forwarded requests, and keep-alive connections to the platform.

#include <httplib.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quorva::ondemand {

// One thread per task, up to a bound; tasks past it wait for a thread to
// come free instead of being refused.
class ConnectionThreads final {
 public:
  explicit ConnectionThreads(std::size_t limit) : limit_(limit) {}

  void enqueue(std::function<void()> fn);
  // Waits until every task has run.
  void shutdown();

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
  explicit UpstreamClients(std::string origin) : origin_(std::move(origin)) {}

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
  std::mutex mutex_;
  std::vector<std::unique_ptr<httplib::Client>> idle_;
  std::vector<httplib::Client*> busy_;
  bool stopped_ = false;
};

}  // namespace quorva::ondemand
