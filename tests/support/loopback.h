#pragma once
// Raw sockets on 127.0.0.1, for tests that decide every byte of an exchange
// or when a connection closes: a free port, a held port, one raw request and
// its answer, and a connection read as its bytes arrive.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace quorva::test {

namespace loopback_detail {

inline sockaddr_in address(int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

inline std::chrono::milliseconds left(std::chrono::steady_clock::time_point deadline) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
}

}  // namespace loopback_detail

// A stream connected to 127.0.0.1:port, or -1 when nothing listens there.
inline int connectLoopback(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in addr = loopback_detail::address(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// A port on 127.0.0.1 held by a listener of the test's own (so nobody else
// can have it) until the object goes; accepts nothing by itself.
class HeldPort {
 public:
  HeldPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr = loopback_detail::address(0);
    socklen_t len = sizeof addr;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 16) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      if (fd_ >= 0) ::close(fd_);
      throw std::runtime_error("cannot hold a port on 127.0.0.1");
    }
    port_ = ntohs(addr.sin_port);
  }
  ~HeldPort() { ::close(fd_); }
  HeldPort(const HeldPort&) = delete;
  HeldPort& operator=(const HeldPort&) = delete;

  int fd() const { return fd_; }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A port on 127.0.0.1 that was free a moment ago, so nothing listens there.
// It is taken below the range the kernel hands out for port 0: a server that
// another test process starts on port 0 meanwhile (a fake platform, say) could
// otherwise be given this very port before its user binds it, and take its
// requests.
inline int freePort() {
  int ephemeralLow = 32768;
  std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> ephemeralLow;
  if (ephemeralLow > 11024) {
    static thread_local std::mt19937 rng{std::random_device{}()};
    std::uniform_int_distribution<int> pick(ephemeralLow - 10000, ephemeralLow - 1);
    for (int attempt = 0; attempt < 200; ++attempt) {
      const int port = pick(rng);
      int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (fd < 0) break;
      sockaddr_in addr = loopback_detail::address(port);
      const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
      ::close(fd);
      if (free) return port;
    }
  }
  return HeldPort().port();
}

// Waits up to `limit` for bytes on `fd` and appends what one read brings;
// false at the end of the stream or when nothing came in time.
inline bool receiveSome(int fd, std::string& into, std::chrono::milliseconds limit) {
  if (limit.count() <= 0) return false;
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(limit.count())) <= 0) return false;
  char buffer[65536];
  ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
  if (n <= 0) return false;
  into.append(buffer, static_cast<std::size_t>(n));
  return true;
}

// Sends `bytes` whole; false when the peer is gone.
inline bool sendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t put = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (put <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

// Sends `request` on the connected `fd`, then reads until the peer closes or
// `limit` has passed; returns every byte that came back.
inline std::string exchange(int fd, std::string_view request, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::string raw;
  if (!sendAll(fd, request)) return raw;
  while (receiveSome(fd, raw, loopback_detail::left(deadline))) {
  }
  return raw;
}

// An HTTP/1.1 answer taken apart.
struct RawReply {
  int status = 0;    // 0 when no complete head came back
  std::string head;  // the status line and headers
  std::map<std::string, std::string> headers;  // lower-case names, values without leading spaces
  std::string body;
};

inline RawReply parseReply(const std::string& raw) {
  RawReply reply;
  const auto headEnd = raw.find("\r\n\r\n");
  if (headEnd == std::string::npos) return reply;
  reply.head = raw.substr(0, headEnd);
  reply.body = raw.substr(headEnd + 4);
  const std::size_t lineEnd = reply.head.find("\r\n");
  const std::string statusLine = reply.head.substr(0, lineEnd);
  if (auto space = statusLine.find(' '); space != std::string::npos) {
    reply.status = std::atoi(statusLine.c_str() + space + 1);
  }
  std::size_t pos = lineEnd == std::string::npos ? reply.head.size() : lineEnd + 2;
  while (pos < reply.head.size()) {
    std::size_t end = reply.head.find("\r\n", pos);
    if (end == std::string::npos) end = reply.head.size();
    const std::string line = reply.head.substr(pos, end - pos);
    if (auto colon = line.find(':'); colon != std::string::npos) {
      std::string name = line.substr(0, colon);
      for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      std::string value = line.substr(colon + 1);
      value.erase(0, value.find_first_not_of(' '));
      reply.headers[name] = value;
    }
    pos = end + 2;
  }
  return reply;
}

// A connection whose answer is read as it arrives (an event stream, say), so
// the test decides when it closes.
class LoopbackStream {
 public:
  // Connects and sends `request`; throws when nothing listens or the send fails.
  LoopbackStream(int port, std::string_view request) : fd_(connectLoopback(port)) {
    if (fd_ < 0) throw std::runtime_error("connect to 127.0.0.1:" + std::to_string(port));
    if (!sendAll(fd_, request)) throw std::runtime_error("send");
  }
  ~LoopbackStream() { close(); }
  LoopbackStream(const LoopbackStream&) = delete;
  LoopbackStream& operator=(const LoopbackStream&) = delete;

  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  // Reads until `text` has arrived `times` times in all, or `limit` passes.
  bool waitFor(std::string_view text, std::size_t times = 1,
               std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (count(text) < times) {
      if (!receiveSome(fd_, data_, loopback_detail::left(deadline))) return count(text) >= times;
    }
    return true;
  }
  // Whatever arrives within `limit`.
  void drain(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (receiveSome(fd_, data_, loopback_detail::left(deadline))) {
    }
  }
  std::size_t count(std::string_view text) const {
    std::size_t n = 0;
    for (auto at = data_.find(text); at != std::string::npos; at = data_.find(text, at + text.size())) ++n;
    return n;
  }
  const std::string& data() const { return data_; }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  std::string data_;
};

}  // namespace quorva::test
