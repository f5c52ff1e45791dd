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

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using quorva::test::Browser;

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

  const fs::path profile = fs::temp_directory_path() / fmt::format("quorva-bench-soak-{}", ::getpid());
  std::string why;
  auto browser = Browser::launch(profile, why);
  if (!browser) throw std::runtime_error(why);
  std::vector<Browser> opened;
  opened.reserve(tabCount);
  std::vector<Browser*> tabs{&*browser};
  while (tabs.size() < tabCount) {
    auto tab = browser->openTab(why);
    if (!tab) throw std::runtime_error(why);
    opened.push_back(std::move(*tab));
    tabs.push_back(&opened.back());
  }
  for (auto* tab : tabs) {
    tab->call("Page.enable");
    tab->call("Page.navigate", {{"url", url}});
  }
  for (auto* tab : tabs) {
    if (!tab->waitUntil("document.readyState === 'complete'", 60s)) throw std::runtime_error("a tab did not load");
  }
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
  opened.clear();
  browser.reset();
  std::error_code ec;
  fs::remove_all(profile, ec);
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "soak benchmark: %s\n", e.what());
  return 1;
}
