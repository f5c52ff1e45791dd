#include "ondemand/proxy_pools.h"

#include <chrono>
#include <thread>

namespace quorva::ondemand {

namespace {

using namespace std::chrono_literals;

constexpr auto kUpstreamConnectTimeout = 10s;
constexpr std::size_t kIdleUpstreamConnections = 64;
// How long a thread with nothing to do waits for work before it ends.
constexpr auto kIdleThreadKept = 30s;

}  // namespace

void ReusedThreads::run(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  tasks_.push_back(std::move(task));
  // A thread that is not running a task takes one soon, woken or started a
  // moment ago included: counting only those already waiting would start a
  // thread for every task that came before the woken ones were scheduled.
  if (tasks_.size() <= threads_ - busy_) {
    queued_.notify_one();
    return;
  }
  if (threads_ >= limit_) return;
  ++threads_;
  std::thread([this] { work(); }).detach();
}

void ReusedThreads::shutdown() {
  std::unique_lock lock(mutex_);
  closing_ = true;
  queued_.notify_all();
  ended_.wait(lock, [&] { return threads_ == 0; });
}

void ReusedThreads::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!tasks_.empty()) {
      ++busy_;
      {
        auto task = std::move(tasks_.front());
        tasks_.pop_front();
        lock.unlock();
        task();
      }
      lock.lock();
      --busy_;
      continue;
    }
    if (closing_) break;
    if (!queued_.wait_for(lock, kIdleThreadKept, [&] { return closing_ || !tasks_.empty(); })) break;
  }
  --threads_;
  ended_.notify_all();
}

std::unique_ptr<httplib::Client> UpstreamClients::take() {
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return nullptr;
    if (!idle_.empty()) {
      auto client = std::move(idle_.back());
      idle_.pop_back();
      busy_.push_back(client.get());
      return client;
    }
  }
  auto client = std::make_unique<httplib::Client>(origin_);
  client->set_keep_alive(true);
  client->set_decompress(false);  // gzip pages are decoded by us, other bodies pass as they came
  client->set_follow_location(false);
  client->set_url_encode(false);  // the path and query go on exactly as the browser sent them
  client->set_tcp_nodelay(true);
  client->set_connection_timeout(kUpstreamConnectTimeout);
  client->set_read_timeout(silenceLimit_);
  client->set_write_timeout(silenceLimit_);
  if (proxy_) {
    // An https origin is reached through a CONNECT tunnel, so the store's Host arrives unchanged.
    client->set_proxy(proxy_->host, proxy_->port);
    if (!proxy_->user.empty()) client->set_proxy_basic_auth(proxy_->user, proxy_->password);
  }
  if (!caFile_.empty()) client->set_ca_cert_path(caFile_);
  std::lock_guard lock(mutex_);
  if (stopped_) return nullptr;
  busy_.push_back(client.get());
  return client;
}

void UpstreamClients::give(std::unique_ptr<httplib::Client> client, bool reusable) {
  std::lock_guard lock(mutex_);
  std::erase(busy_, client.get());
  if (reusable && !stopped_ && idle_.size() < kIdleUpstreamConnections) idle_.push_back(std::move(client));
}

void UpstreamClients::stopAll() {
  std::lock_guard lock(mutex_);
  stopped_ = true;
  for (auto* client : busy_) client->stop();
}

}  // namespace quorva::ondemand
