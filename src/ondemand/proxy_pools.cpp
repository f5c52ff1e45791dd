#include "ondemand/proxy_pools.h"

#include <chrono>
#include <thread>

namespace quorva::ondemand {

namespace {

using namespace std::chrono_literals;

constexpr auto kUpstreamConnectTimeout = 10s;
constexpr std::size_t kIdleUpstreamConnections = 64;
// How long a transfer thread with nothing to do waits for work before it ends.
constexpr auto kTransferThreadIdle = 30s;

}  // namespace

void ConnectionThreads::enqueue(std::function<void()> fn) {
  std::lock_guard lock(mutex_);
  if (running_ >= limit_) {
    queued_.push_back(std::move(fn));
    return;
  }
  ++running_;
  std::thread([this, fn = std::move(fn)]() mutable { work(std::move(fn)); }).detach();
}

void ConnectionThreads::shutdown() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [&] { return running_ == 0; });
}

void ConnectionThreads::work(std::function<void()> fn) {
  for (;;) {
    fn();
    std::lock_guard lock(mutex_);
    if (queued_.empty()) {
      --running_;
      idle_.notify_all();
      return;
    }
    fn = std::move(queued_.front());
    queued_.pop_front();
  }
}

TransferThreads::~TransferThreads() {
  std::unique_lock lock(mutex_);
  closing_ = true;
  changed_.notify_all();
  changed_.wait(lock, [&] { return threads_ == 0; });
}

void TransferThreads::run(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  tasks_.push_back(std::move(task));
  if (idle_ > 0) {
    changed_.notify_one();
    return;
  }
  ++threads_;
  std::thread([this] { work(); }).detach();
}

void TransferThreads::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!tasks_.empty()) {
      auto task = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      task();
      lock.lock();
      continue;
    }
    if (closing_) break;
    ++idle_;
    bool woken = changed_.wait_for(lock, kTransferThreadIdle, [&] { return closing_ || !tasks_.empty(); });
    --idle_;
    if (!woken) break;
  }
  --threads_;
  changed_.notify_all();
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
