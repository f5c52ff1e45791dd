// Serves the preview proxy alone until SIGINT or SIGTERM, for the benchmark
// (bench/proxy.sh). Request lines go to standard output as in `theme dev`.
// Usage: quorva-proxy-serve <backend URL> <store host> <port> <theme dir>

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "proxy/process_heaps.h"
#include "proxy/server.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s <backend URL> <store host> <port> <theme dir>\n", argv[0]);
    return 2;
  }
  quorva::proxy::tuneProcessHeaps();  // as `theme dev` does
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  auto write = [](FILE* to) {
    return [to](std::string_view line) { std::fwrite(line.data(), 1, line.size(), to); };
  };
  auto server = quorva::proxy::Server::New({.backendURL = argv[1],
                                            .storeHost = argv[2],
                                            .port = std::atoi(argv[3]),
                                            .themeDir = argv[4],
                                            .output = {write(stdout), write(stderr)}});
  if (!server) {
    std::fprintf(stderr, "Error: %s\n", server.error().message.c_str());
    return 1;
  }
  if (auto listened = (*server)->Listen(); !listened) {
    std::fprintf(stderr, "Error: %s\n", listened.error().message.c_str());
    return 1;
  }
  std::thread waiter([&] {
    int signal = 0;
    sigwait(&stopSignals, &signal);
    (*server)->Stop();
  });
  auto served = (*server)->Start();
  ::kill(::getpid(), SIGTERM);  // wakes the waiter when serving ended on its own (blocked, so it ends nothing)
  waiter.join();
  if (!served) {
    std::fprintf(stderr, "Error: %s\n", served.error().message.c_str());
    return 1;
  }
  return 0;
}
