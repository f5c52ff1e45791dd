#pragma once
// The preview proxy's browser connections. The library's server serves a
// connection on one thread from its first byte to its last, so a browser
// that sends its request head slowly would hold a thread for as long as it
// likes, and one that sends endless header fields would make it hold them
// all. Here one thread reads the heads of every connection waiting for a
// request, under a deadline and the head limits, and only a whole head takes
// a thread, which serves that one request and hands the connection back.

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "ondemand/proxy_pools.h"
#include "proxy/request_head.h"

namespace quorva::ondemand {

struct ConnectionSettings {
  // A connection that has sent nothing of its next request is closed after this.
  std::chrono::milliseconds idleTimeout{};
  // One that has begun a request head must send the rest within this, on
  // every request it makes.
  std::chrono::milliseconds headDeadline{};
  proxy::RequestHeadLimits limits{};
  std::size_t maxThreads = 0;  // requests served at once; more wait their turn
};

class HeadFirstServer final : public httplib::Server {
 public:
  explicit HeadFirstServer(ConnectionSettings settings);
  ~HeadFirstServer() override;
  HeadFirstServer(const HeadFirstServer&) = delete;
  HeadFirstServer& operator=(const HeadFirstServer&) = delete;

  // Closes the connections waiting for a request and waits until the
  // requests being served are done; for after listen_after_bind() returned.
  void finish();

 private:
  using Clock = std::chrono::steady_clock;
  struct Connection;

  bool process_and_close_socket(socket_t sock) override;
  // Takes a connection that waits for its next request: served at once when
  // a whole head is already there, else watched by the reading thread.
  void await(std::shared_ptr<Connection> c);
  void serve(std::shared_ptr<Connection> c);
  void readHeads();

  // These run under mutex_.
  void watch(std::shared_ptr<Connection> c);
  enum class Next { wait, serve, drop };
  Next onReadable(Connection& c);
  Next afterScan(Connection& c);
  void refuse(Connection& c);
  void setDeadline(Connection& c, Clock::time_point when);
  std::shared_ptr<Connection> unwatch(int fd);  // no longer waiting, still open
  void drop(int fd);                            // no longer waiting, closed

  ConnectionSettings settings_;
  ReusedThreads threads_;
  int epoll_ = -1;
  int wake_ = -1;  // an eventfd that wakes the reading thread
  std::thread reader_;

  std::mutex mutex_;
  bool closing_ = false;
  std::unordered_map<int, std::shared_ptr<Connection>> waiting_;
  std::multimap<Clock::time_point, int> deadlines_;
};

}  // namespace quorva::ondemand
