// Drives the theme watcher alone over a theme directory, with either
// notification source: its idle cost (CPU time of the whole process over a
// stretch of nothing happening) and the time from a file's write to the batch
// that carries it.
//
// Usage: quorva-bench-watch <theme-dir> <inotify|poll> <idle-seconds> <changes>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ignore/ignore.h"
#include "support/walk.h"
#include "watcher/source_choice.h"
#include "watcher/watcher.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace watcher = quorva::watcher;

// Adds user and system CPU time for the whole process, so the watcher's own threads are counted
// along with this driver's. The seconds and microseconds are summed separately and joined at the
// end.
double cpuSeconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// Takes the element at rank round(p × (n − 1)) of a sorted copy. For 20 latencies: p 0.5 picks
// v[10], p 0.95 gives 18.05 + 0.5, which truncates to v[18], and p 1.0 picks v[19], the maximum.
double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  const std::size_t i = std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
  return v[i];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s <theme-dir> <inotify|poll> <idle-seconds> <changes>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = std::filesystem::absolute(argv[1]);
  const std::string mode = argv[2];
  const int idleSeconds = std::stoi(argv[3]);
  const int changes = std::stoi(argv[4]);

  // Counts only for the report line. Each entry the walk visits goes to one of the two counters
  // according to isDir, and the walk's own result is dropped.
  int files = 0, dirs = 0;
  (void)quorva::support::walkDir(dir, [&](const quorva::support::WalkEntry& e) {
    ++(e.isDir ? dirs : files);
    return quorva::support::WalkAction::next;
  });

  std::unique_ptr<watcher::NotificationSource> source;
  // Only the exact word "poll" selects the polling source. Any other mode asks for the platform
  // notification source, and if that cannot be made the driver prints the reason and exits 1.
  if (mode == "poll") {
    source = watcher::newPollingSource(watcher::kDefaultPollInterval);
  } else {
    auto made = watcher::newNotificationSource();
    if (!made) {
      std::fprintf(stderr, "inotify: %s\n", made.error().message.c_str());
      return 1;
    }
    source = std::move(*made);
  }

  // `seen` is shared between the watcher's callback and waitSeen. The callback appends each
  // batch's relative paths under `mu` and wakes any waiter.
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> seen;
  const quorva::ignore::Matcher matcher = quorva::ignore::Load(dir);
  watcher::Watcher w(dir, matcher,
                     [&](std::vector<watcher::Event> batch) {
                       std::lock_guard lock(mu);
                       for (auto& e : batch) seen.push_back(e.RelPath);
                       cv.notify_all();
                     },
                     std::move(source));
  // Start runs on a thread of its own, so the main thread can write and wait. It is joined only
  // after Stop.
  std::thread running([&] {
    if (auto started = w.Start(); !started) std::fprintf(stderr, "watch: %s\n", started.error().message.c_str());
  });

  const std::string probe = "assets/zz-bench-probe.css";
  auto writeProbe = [&](int i) {
    std::ofstream(dir / probe) << "/* " << i << " */\n";
  };
  // True once the probe's relative path has appeared in any batch within `limit`. `seen` is
  // cleared either way, so every wait starts empty and events for other files are discarded.
  auto waitSeen = [&](std::chrono::milliseconds limit) {
    std::unique_lock lock(mu);
    const bool ok = cv.wait_for(lock, limit, [&] { return std::find(seen.begin(), seen.end(), probe) != seen.end(); });
    seen.clear();
    return ok;
  };
  // Registered once the probe comes through.
  for (int i = 0; !waitSeen(1s); ++i) {
    if (i == 30) {
      std::fprintf(stderr, "the watcher never reported %s\n", probe.c_str());
      return 1;
    }
    writeProbe(-1);
  }

  // Waits one more second before the idle stretch starts, so the registration's last batch falls
  // outside it.
  std::this_thread::sleep_for(1s);
  const double cpu0 = cpuSeconds();
  const auto wall0 = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
  const double cpu = cpuSeconds() - cpu0;
  // Wall time is measured rather than taken from idleSeconds, so oversleeping does not inflate the
  // share.
  const double wall = std::chrono::duration<double>(Clock::now() - wall0).count();

  std::vector<double> latencies;
  // A fixed seed gives every run the same sequence of pre-write delays.
  std::mt19937 rng(42);
  std::uniform_int_distribution<int> phase(0, 600);  // spreads the writes over the polling interval
  for (int i = 0; i < changes; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(phase(rng)));
    const auto t0 = Clock::now();
    writeProbe(i);
    if (!waitSeen(10s)) {
      std::fprintf(stderr, "change %d never arrived\n", i);
      return 1;
    }
    // Runs from just before the write until waitSeen returns, so it includes opening and writing
    // the file and the condition variable's wakeup.
    latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  w.Stop();
  running.join();
  std::filesystem::remove(dir / probe);

  // The CPU share is cpu/wall. For example, 0.05 s over 10 s prints 0.50 % of one core and 5.0
  // ms/s.
  std::printf("%-7s %d files in %d directories: idle CPU %.2f%% of one core over %.0f s (%.1f ms/s); "
              "write -> batch median %.0f ms, p95 %.0f ms, max %.0f ms over %d changes\n",
              mode.c_str(), files, dirs, 100.0 * cpu / wall, wall, 1000.0 * cpu / wall, percentile(latencies, 0.5),
              percentile(latencies, 0.95), percentile(latencies, 1.0), changes);
  return 0;
}
