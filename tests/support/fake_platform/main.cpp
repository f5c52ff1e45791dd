// quorva-fake-platform: the test platform as a program of its own, so the whole
// workflow can be tried offline. It prints one line with the environment the
// tool needs, then serves until SIGINT or SIGTERM.

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fake_platform/fake_platform.h"
#include "starter/scaffold.h"

namespace {

constexpr int kDefaultPort = 4000;

const char* kUsage =
    "usage: quorva-fake-platform [--port N] [--token TOKEN]\n"
    "  --port N       listen on 127.0.0.1:N (default 4000; 0 lets the system choose)\n"
    "  --token TOKEN  the token to accept (default: a new random one)\n";

// A fresh token per run: the fake must not come with a built-in credential.
std::string randomToken() {
  unsigned char bytes[16] = {};
  int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    ssize_t n = read(fd, bytes, sizeof bytes);
    close(fd);
    if (n != static_cast<ssize_t>(sizeof bytes)) return "";
  } else {
    return "";
  }
  std::string out = "qvt_";
  const char* digits = "0123456789abcdef";
  for (unsigned char b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 0xF];
  }
  return out;
}

bool parsePort(std::string_view text, int& port) {
  if (text.empty() || text.size() > 5) return false;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value > 65535) return false;
  port = value;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int port = kDefaultPort;
  std::string token;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    std::string_view value;
    bool hasValue = false;
    auto takeValue = [&](std::string_view name) {
      if (arg == name && i + 1 < argc) {
        value = argv[++i];
        hasValue = true;
        return true;
      }
      if (arg.starts_with(std::string(name) + "=")) {
        value = arg.substr(name.size() + 1);
        hasValue = true;
        return true;
      }
      return false;
    };
    if (arg == "-h" || arg == "--help") {
      std::cout << kUsage;
      return 0;
    }
    if (takeValue("--port")) {
      if (!hasValue || !parsePort(value, port)) {
        std::cerr << "quorva-fake-platform: invalid port \"" << value << "\"\n" << kUsage;
        return 2;
      }
    } else if (takeValue("--token")) {
      token = std::string(value);
      if (token.empty()) {
        std::cerr << "quorva-fake-platform: empty token\n";
        return 2;
      }
    } else {
      std::cerr << "quorva-fake-platform: unknown argument \"" << arg << "\"\n" << kUsage;
      return 2;
    }
  }
  if (token.empty()) token = randomToken();
  if (token.empty()) {
    std::cerr << "quorva-fake-platform: cannot read /dev/urandom\n";
    return 1;
  }

  // Block the stop signals before any thread starts, so only sigwait below sees them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  quorva::fake::FakePlatform platform;
  platform.seedDemo(token);
  // Offer the whole Wren starter for download, as the platform does, so a
  // scaffolded theme checks and packages cleanly in an offline session.
  std::vector<std::pair<std::string, std::string>> wren;
  for (auto& [path, content] : quorva::starter::scaffoldFiles("Wren")) wren.emplace_back(path, std::move(content));
  platform.setSkeleton(quorva::fake::zipArchive(wren));
  try {
    platform.start(port);
  } catch (const std::exception& e) {
    std::cerr << "quorva-fake-platform: " << e.what() << "\n";
    return 1;
  }
  std::cout << "QUORVA_API_URL=" << platform.url() << " QUORVA_TOKEN=" << token << std::endl;

  int received = 0;
  sigwait(&stopSignals, &received);
  platform.stop();
  return 0;
}
