#include "ondemand/proxy_connections.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace quorva::ondemand {

namespace {

using namespace std::chrono_literals;

// How long a connection whose head was refused is still read (and what it
// sends dropped) before it is closed: closing with unread bytes would reset
// the connection, and the browser might lose the answer that says why.
constexpr auto kRefusalLinger = 1s;
constexpr std::size_t kReadChunk = 4096;

const std::string& refusal() {
  static const std::string text = [] {
    const std::string body = "431 Request Header Fields Too Large\n";
    return "HTTP/1.1 431 Request Header Fields Too Large\r\n"
           "Content-Type: text/plain; charset=utf-8\r\n"
           "Content-Length: " +
           std::to_string(body.size()) +
           "\r\n"
           "Connection: close\r\n\r\n" +
           body;
  }();
  return text;
}

void closeSocket(int fd) {
  ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
}

int millisecondsOf(time_t sec, time_t usec) {
  return static_cast<int>(std::min<long long>(INT_MAX, static_cast<long long>(sec) * 1000 + usec / 1000));
}

// Waits up to `timeout` for `events` on `fd`.
bool ready(int fd, short events, int timeout) {
  pollfd p{fd, events, 0};
  for (;;) {
    int n = ::poll(&p, 1, timeout);
    if (n < 0 && errno == EINTR) continue;
    return n > 0 && (p.revents & (events | POLLHUP | POLLERR)) != 0;
  }
}

void addressOf(int (*get)(int, sockaddr*, socklen_t*), int fd, std::string& ip, int& port) {
  sockaddr_storage addr{};
  socklen_t length = sizeof addr;
  if (get(fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0) return;
  char text[INET6_ADDRSTRLEN] = {};
  if (addr.ss_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(&addr);
    ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    port = ntohs(in->sin_port);
  } else if (addr.ss_family == AF_INET6) {
    const auto* in = reinterpret_cast<const sockaddr_in6*>(&addr);
    ::inet_ntop(AF_INET6, &in->sin6_addr, text, sizeof text);
    port = ntohs(in->sin6_port);
  }
  ip = text;
}

// One request's side of a connection: the bytes already received (its head
// at least) come first, then the socket. What is left unread at the end
// belongs to the connection's next request.
class ConnectionStream final : public httplib::Stream {
 public:
  ConnectionStream(int fd, std::string received, int readTimeout, int writeTimeout)
      : fd_(fd), buffer_(std::move(received)), readTimeout_(readTimeout), writeTimeout_(writeTimeout) {}

  bool is_readable() const override { return offset_ < buffer_.size() || ready(fd_, POLLIN, readTimeout_); }

  // Writable, and the browser has not closed its side: an open event stream
  // learns this way that its page went away.
  bool is_writable() const override {
    if (!ready(fd_, POLLOUT, writeTimeout_)) return false;
    if (!ready(fd_, POLLIN, 0)) return true;
    char byte;
    return ::recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
  }

  ssize_t read(char* ptr, size_t size) override {
    if (offset_ == buffer_.size() && size < kReadChunk) {
      // Small reads (the library reads a line a byte at a time) come from a buffer.
      buffer_.resize(kReadChunk);
      const ssize_t n = receive(buffer_.data(), kReadChunk);
      buffer_.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
      offset_ = 0;
      if (n <= 0) return n;
    }
    if (offset_ < buffer_.size()) {
      const std::size_t n = std::min(size, buffer_.size() - offset_);
      std::memcpy(ptr, buffer_.data() + offset_, n);
      offset_ += n;
      return static_cast<ssize_t>(n);
    }
    return receive(ptr, size);
  }

  ssize_t write(const char* ptr, size_t size) override {
    for (;;) {
      if (!ready(fd_, POLLOUT, writeTimeout_)) return -1;
      const ssize_t n = ::send(fd_, ptr, size, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
      return n;
    }
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { addressOf(::getpeername, fd_, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { addressOf(::getsockname, fd_, ip, port); }
  socket_t socket() const override { return fd_; }

  // A copy just as long: the buffer's room stays with this request, not with
  // a connection that may wait long for its next one.
  std::string unread() const { return buffer_.substr(offset_); }

 private:
  ssize_t receive(char* ptr, std::size_t size) {
    for (;;) {
      if (!ready(fd_, POLLIN, readTimeout_)) return -1;
      const ssize_t n = ::recv(fd_, ptr, size, MSG_DONTWAIT);
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
      return n;
    }
  }

  int fd_;
  std::string buffer_;
  std::size_t offset_ = 0;
  int readTimeout_;
  int writeTimeout_;
};

// The library's accept loop hands each connection on at once: taking it
// costs no more than registering it with the reading thread.
class AcceptingThread final : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override { fn(); }
  void shutdown() override {}
};

}  // namespace

struct HeadFirstServer::Connection {
  int fd = -1;
  std::string received;  // bytes of the next request already read
  proxy::RequestHeadScan head;
  std::size_t served = 0;
  std::multimap<Clock::time_point, int>::iterator due{};
  bool hasDeadline = false;
  bool refused = false;
};

HeadFirstServer::HeadFirstServer(ConnectionSettings settings)
    : settings_(settings), threads_(settings.maxThreads) {
  new_task_queue = [] { return new AcceptingThread; };
  epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
  wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (epoll_ < 0 || wake_ < 0) throw std::runtime_error("epoll: " + std::string(std::strerror(errno)));
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = wake_;
  ::epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &event);
  // Serving threads descend from this one, whoever builds the server. They
  // take no signal: the stop signals are waited for on a thread of the
  // program's own, and a browser or the platform hanging up must give them
  // EPIPE, not a signal that ends the process.
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &previous);
  reader_ = std::thread([this] { readHeads(); });
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

HeadFirstServer::~HeadFirstServer() {
  finish();
  ::close(epoll_);
  ::close(wake_);
}

void HeadFirstServer::finish() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
    for (auto& [fd, c] : waiting_) {
      ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
      closeSocket(fd);
    }
    waiting_.clear();
    deadlines_.clear();
    const std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(wake_, &one, sizeof one);
  }
  if (reader_.joinable()) reader_.join();
  threads_.shutdown();
}

bool HeadFirstServer::process_and_close_socket(socket_t sock) {
  auto c = std::make_shared<Connection>();
  c->fd = sock;
  await(std::move(c));
  return true;
}

void HeadFirstServer::await(std::shared_ptr<Connection> c) {
  c->head = proxy::RequestHeadScan(settings_.limits);
  std::unique_lock lock(mutex_);
  if (closing_) {
    lock.unlock();
    closeSocket(c->fd);
    return;
  }
  const int fd = c->fd;
  watch(c);
  // A browser may have sent its next request along with the last one.
  if (c->received.empty()) return;
  setDeadline(*c, Clock::now() + settings_.headDeadline);
  if (afterScan(*c) != Next::serve) return;
  unwatch(fd);
  lock.unlock();
  threads_.run([this, c] { serve(c); });
}

void HeadFirstServer::serve(std::shared_ptr<Connection> c) {
  ConnectionStream stream(c->fd, std::move(c->received), millisecondsOf(read_timeout_sec_, read_timeout_usec_),
                          millisecondsOf(write_timeout_sec_, write_timeout_usec_));
  const bool last = ++c->served >= keep_alive_max_count_ || svr_sock_ == INVALID_SOCKET;
  bool closed = false;
  const bool ok = process_request(stream, last, closed, nullptr);
  if (!ok || closed || last || svr_sock_ == INVALID_SOCKET) return closeSocket(c->fd);
  c->received = stream.unread();
  await(std::move(c));
}

void HeadFirstServer::readHeads() {
  epoll_event events[64];
  for (;;) {
    int timeout = -1;
    {
      std::lock_guard lock(mutex_);
      if (closing_) return;
      if (!deadlines_.empty()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadlines_.begin()->first - Clock::now());
        timeout = static_cast<int>(std::clamp<long long>(left.count(), 0, INT_MAX));
      }
    }
    const int n = ::epoll_wait(epoll_, events, static_cast<int>(std::size(events)), timeout);
    std::vector<std::shared_ptr<Connection>> whole;
    {
      std::lock_guard lock(mutex_);
      if (closing_) return;
      for (int i = 0; i < n; ++i) {
        const int fd = events[i].data.fd;
        if (fd == wake_) {
          std::uint64_t count;
          [[maybe_unused]] auto got = ::read(wake_, &count, sizeof count);
          continue;
        }
        auto found = waiting_.find(fd);
        if (found == waiting_.end()) continue;
        switch (onReadable(*found->second)) {
          case Next::wait:
            break;
          case Next::drop:
            drop(fd);
            break;
          case Next::serve:
            whole.push_back(unwatch(fd));
            break;
        }
      }
      const auto now = Clock::now();
      while (!deadlines_.empty() && deadlines_.begin()->first <= now) {
        const int fd = deadlines_.begin()->second;
        if (waiting_.contains(fd)) {
          drop(fd);
        } else {
          deadlines_.erase(deadlines_.begin());
        }
      }
    }
    for (auto& c : whole) threads_.run([this, c] { serve(c); });
  }
}

void HeadFirstServer::watch(std::shared_ptr<Connection> c) {
  const int fd = c->fd;
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = fd;
  ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event);
  auto& kept = *waiting_.insert_or_assign(fd, std::move(c)).first->second;
  setDeadline(kept, Clock::now() + settings_.idleTimeout);
}

std::shared_ptr<HeadFirstServer::Connection> HeadFirstServer::unwatch(int fd) {
  auto found = waiting_.find(fd);
  if (found == waiting_.end()) return nullptr;
  auto c = std::move(found->second);
  waiting_.erase(found);
  ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
  if (c->hasDeadline) deadlines_.erase(c->due);
  c->hasDeadline = false;
  return c;
}

void HeadFirstServer::drop(int fd) {
  if (unwatch(fd)) closeSocket(fd);
}

HeadFirstServer::Next HeadFirstServer::onReadable(Connection& c) {
  char buffer[kReadChunk];
  const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, MSG_DONTWAIT);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return Next::wait;
  if (n <= 0) return Next::drop;
  if (c.refused) return Next::wait;
  if (c.received.empty()) setDeadline(c, Clock::now() + settings_.headDeadline);
  c.received.append(buffer, static_cast<std::size_t>(n));
  return afterScan(c);
}

HeadFirstServer::Next HeadFirstServer::afterScan(Connection& c) {
  switch (c.head.scan(c.received)) {
    case proxy::RequestHeadScan::State::complete:
      return Next::serve;
    case proxy::RequestHeadScan::State::tooLarge:
      refuse(c);
      return Next::wait;
    case proxy::RequestHeadScan::State::incomplete:
      break;
  }
  return Next::wait;
}

void HeadFirstServer::refuse(Connection& c) {
  const auto& answer = refusal();
  // Fits an empty send buffer; a browser that left no room gets no answer.
  [[maybe_unused]] auto sent = ::send(c.fd, answer.data(), answer.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  ::shutdown(c.fd, SHUT_WR);
  c.refused = true;
  std::string().swap(c.received);
  setDeadline(c, Clock::now() + kRefusalLinger);
}

void HeadFirstServer::setDeadline(Connection& c, Clock::time_point when) {
  if (c.hasDeadline) deadlines_.erase(c.due);
  c.due = deadlines_.emplace(when, c.fd);
  c.hasDeadline = true;
  // The reading thread sleeps until the earliest deadline it knew of.
  if (c.due == deadlines_.begin()) {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(wake_, &one, sizeof one);
  }
}

}  // namespace quorva::ondemand
