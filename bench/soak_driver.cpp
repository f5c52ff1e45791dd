// The browser side of the soak benchmark: twelve tabs of a running `theme dev`
// preview kept open while bench/soak.sh saves files and takes the platform
// away. When the file `<stop>` appears, it checks that every tab still
// follows: a stylesheet write restyles each tab in place, a template write
// reloads each. Prints "ready" once the tabs have loaded, then one line per
// check: "following <restyled tabs> <reloaded tabs> <tabs>".
// Usage: quorva-bench-soak <port> <theme dir> <stop file> [<tabs>, 12 by default]

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "devtools.h"
#include "loaded_tabs.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

void writeFile(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

int main(int argc, char** argv) try {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: %s <port> <theme dir> <stop file> [<tabs>]\n", argv[0]);
    return 2;
  }
  const int port = std::atoi(argv[1]);
  const fs::path theme = argv[2];
  const fs::path stop = argv[3];
  const std::size_t tabCount = argc == 5 ? std::strtoul(argv[4], nullptr, 10) : 12;
  const std::string url = fmt::format("http://127.0.0.1:{}/", port);

  quorva::bench::LoadedTabs loaded(url, tabCount, "quorva-bench-soak");
  const auto& tabs = loaded.all();
  std::printf("ready\n");
  std::fflush(stdout);

  // The tabs' DevTools connections are drained now and then so the browser never waits on them.
  while (!fs::exists(stop)) {
    for (auto* tab : tabs) tab->pump(50ms);
    std::this_thread::sleep_for(500ms);
  }

  // Still following: a stylesheet restyles every tab in place, then a template reloads every tab.
  for (auto* tab : tabs) tab->evaluate("(() => { window.__soak = 'kept'; return true; })()");
  writeFile(theme / "assets/theme.css", "p { color: rgb(9, 8, 7); }\n");
  std::size_t restyled = 0, reloaded = 0;
  for (auto* tab : tabs) {
    if (tab->waitUntil("getComputedStyle(document.querySelector('p')).color === 'rgb(9, 8, 7)' && window.__soak === 'kept'",
                       30s))
      ++restyled;
  }
  writeFile(theme / "sections/s01.liquid", "<div class=\"final\"></div>\n");
  for (auto* tab : tabs) {
    if (tab->waitUntil("window.__soak === undefined && document.readyState === 'complete' && document.querySelector('p') !== null",
                       30s))
      ++reloaded;
  }
  std::printf("following %zu %zu %zu\n", restyled, reloaded, tabs.size());
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "soak benchmark: %s\n", e.what());
  return 1;
}
