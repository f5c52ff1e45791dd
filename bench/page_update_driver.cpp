// Change -> page updated, measured inside Chromium: twelve tabs of a running
// `theme dev` preview; a stylesheet written, timed in each tab until the new
// computed style is in effect (the stylesheet's load event, stamped by the
// page's own clock), and a template written, timed in each tab until the
// reloaded page has loaded. A raw live-reload stream beside the tabs times the
// file-change event of the same writes, so the browser's share shows apart.
// Usage: quorva-bench-page-update <port> <theme dir> <css rounds> <template rounds> [<tabs>, 12 by default]
// Prints one line per measure: "<name> <n> <median ms> <p95 ms>"; css-first
// is the first of the twelve tabs to take each stylesheet.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "devtools.h"
#include "loaded_tabs.h"
#include "support/loopback.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using quorva::test::Browser;

double wallMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

void writeFile(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

// Processor time (user and system, ms) used so far by the processes whose
// command line holds `profile`: the browser and all its children.
struct Processor {
  double all = 0;
  double renderers = 0;
};
Processor processorTime(const fs::path& profile) {
  const std::string mark = "--user-data-dir=" + profile.string();
  const double tick = 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
  Processor used;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    std::ifstream cmdline(entry.path() / "cmdline", std::ios::binary);
    std::string args((std::istreambuf_iterator<char>(cmdline)), {});
    if (args.find(mark) == std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;  // gone meanwhile
    auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 1));
    std::string field;
    double utime = 0, stime = 0;
    for (int i = 3; rest >> field; ++i) {  // stat's fields 14 and 15
      if (i == 14) utime = std::stod(field);
      if (i == 15) {
        stime = std::stod(field);
        break;
      }
    }
    const double ms = (utime + stime) * tick;
    used.all += ms;
    if (args.find("--type=renderer") != std::string::npos) used.renderers += ms;
  }
  return used;
}

double number(Browser& tab, const std::string& expression) {
  auto value = tab.evaluate(expression);
  return value.is_number() ? value.get<double>() : 0;
}

// Polls until `expression` gives a positive number; 0 when it never does.
double waitNumber(Browser& tab, const std::string& expression, std::chrono::seconds limit = 30s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    double v = 0;
    try {
      v = number(tab, expression);
    } catch (const std::runtime_error&) {
      // a page being replaced may drop one evaluation
    }
    if (v > 0) return v;
    tab.pump(5ms);
  }
  return 0;
}

void print(const std::string& name, std::vector<double> v) {
  if (v.empty()) {
    std::printf("%s 0 0 0\n", name.c_str());
    return;
  }
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  const double median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  const std::size_t rank = static_cast<std::size_t>(0.95 * n + 0.5 + 0.5);  // as the live-reload benchmark ranks
  const double p95 = v[std::min(n - 1, rank - 1)];
  std::printf("%s %zu %.1f %.1f\n", name.c_str(), n, median, p95);
}

}  // namespace

int main(int argc, char** argv) try {
  if (argc != 5 && argc != 6) {
    std::fprintf(stderr, "usage: %s <port> <theme dir> <css rounds> <template rounds> [<tabs>]\n", argv[0]);
    return 2;
  }
  const int port = std::atoi(argv[1]);
  const fs::path theme = argv[2];
  const int cssRounds = std::atoi(argv[3]);
  const int templateRounds = std::atoi(argv[4]);
  const std::size_t tabCount = argc == 6 ? std::strtoul(argv[5], nullptr, 10) : 12;
  const std::string url = fmt::format("http://127.0.0.1:{}/", port);

  // PAGE_UPDATE_RULES weighs the stylesheet with that many more rules, none
  // of which matches the page, as a theme's stylesheet is weighed: each tab
  // then parses and applies more, and the browser's share grows with it.
  std::string ballast;
  if (const char* rules = std::getenv("PAGE_UPDATE_RULES")) {
    for (unsigned long i = 0, n = std::strtoul(rules, nullptr, 10); i < n; ++i) {
      ballast += fmt::format(".card-{0} > .media:hover, .grid-{0} .item {{ margin: {1}px 4px; "
                             "background: url(img/card-{0}.png) no-repeat; transition: opacity .2s; }}\n",
                             i, i % 40);
    }
  }
  quorva::bench::LoadedTabs loaded(url, tabCount, "quorva-bench-page");
  const auto& tabs = loaded.all();
  std::this_thread::sleep_for(1s);  // the tabs join the stream

  quorva::test::LoopbackStream stream(
      port, "GET /__quorva/live-reload HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n\r\n");
  if (!stream.waitFor("event: connected")) throw std::runtime_error("no live-reload stream");
  std::size_t events = 0;

  // What the browser spends idle, to take from what it spends on a change.
  const auto idleFrom = processorTime(loaded.profile());
  const double idleStart = wallMs();
  std::this_thread::sleep_for(2s);
  const auto idleTo = processorTime(loaded.profile());
  const double idleSpan = wallMs() - idleStart;
  const double idleAll = (idleTo.all - idleFrom.all) / idleSpan, idleRenderers = (idleTo.renderers - idleFrom.renderers) / idleSpan;

  std::vector<double> cssEventMs, templateEventMs, cssMs, cssFirstMs, templateMs;
  std::vector<double> toldMs, queuedMs, answerMs, appliedMs;
  std::vector<double> cpuAllMs, cpuRenderersMs;  // per change, the idle share taken off
  std::size_t fromCache = 0;
  for (int round = 0; round < cssRounds; ++round) {
    const std::string color = fmt::format("rgb({}, {}, {})", round % 200, 7, 9);
    const std::string arm = fmt::format(
        "(() => {{ window.__styled = 0; const p = document.querySelector('p');"
        " const check = () => {{ if (!window.__styled && getComputedStyle(p).color === '{}')"
        " window.__styled = performance.timeOrigin + performance.now(); }};"
        " if (window.__onLoad) document.removeEventListener('load', window.__onLoad, true);"
        " window.__onLoad = check; document.addEventListener('load', check, true);"
        " window.__swapped = 0; if (window.__watch) window.__watch.disconnect();"
        " window.__watch = new MutationObserver(() => {{ if (!window.__swapped)"
        " window.__swapped = performance.timeOrigin + performance.now(); }});"
        " document.querySelectorAll('link[rel=stylesheet]').forEach(l => window.__watch.observe(l, {{ attributes: true }}));"
        " return true; }})()",
        color);
    for (auto* tab : tabs) tab->evaluate(arm);
    const auto before = processorTime(loaded.profile());
    const double written = wallMs();
    writeFile(theme / "assets/theme.css", fmt::format("p {{ color: {}; }}\n", color) + ballast);
    if (!stream.waitFor("event: file-change", ++events, 30s)) throw std::runtime_error("no file-change event");
    cssEventMs.push_back(wallMs() - written);
    // The tabs update undisturbed: asking them over DevTools meanwhile would
    // take from the same two cores. Each tab stamps its own time.
    std::this_thread::sleep_for(700ms);
    const auto after = processorTime(loaded.profile());
    const double span = wallMs() - written;
    cpuAllMs.push_back(after.all - before.all - idleAll * span);
    cpuRenderersMs.push_back(after.renderers - before.renderers - idleRenderers * span);
    double first = 0;
    for (std::size_t i = 0; i < tabs.size(); ++i) {
      double at = waitNumber(*tabs[i], "window.__styled");
      if (at <= 0) throw std::runtime_error(fmt::format("tab {} was not restyled", i));
      cssMs.push_back(at - written);
      first = i == 0 ? at - written : std::min(first, at - written);
      // Where the tab's share went: the page told of the change (its link
      // changed), the request waiting for a connection, the answer, the sheet applied.
      auto parts = tabs[i]->evaluate(
          "(() => { const o = performance.timeOrigin;"
          " const r = performance.getEntriesByType('resource').filter(e => e.initiatorType === 'link').pop();"
          " if (!r || !window.__swapped) return null;"
          " return [window.__swapped, o + r.startTime, o + (r.requestStart || r.fetchStart), o + r.responseEnd,"
          " r.transferSize]; })()");
      if (parts.is_array() && parts.size() == 5) {
        if (parts[4].get<double>() == 0) ++fromCache;
        const double told = parts[0].get<double>(), asked = parts[1].get<double>(), sent = parts[2].get<double>(),
                     answered = parts[3].get<double>();
        toldMs.push_back(told - written);
        queuedMs.push_back(sent - asked);
        answerMs.push_back(answered - sent);
        appliedMs.push_back(at - answered);
      }
    }
    cssFirstMs.push_back(first);
  }

  for (int round = 0; round < templateRounds; ++round) {
    for (auto* tab : tabs) tab->evaluate("(() => { window.__stayed = true; return true; })()");
    const double written = wallMs();
    writeFile(theme / "sections/s01.liquid", fmt::format("<div class=\"round-{}\"></div>\n", round));
    if (!stream.waitFor("event: file-change", ++events, 30s)) throw std::runtime_error("no file-change event");
    templateEventMs.push_back(wallMs() - written);
    for (std::size_t i = 0; i < tabs.size(); ++i) {
      double at = waitNumber(*tabs[i],
                             "window.__stayed === undefined && document.readyState === 'complete' && "
                             "performance.getEntriesByType('navigation')[0].loadEventEnd > 0 ? "
                             "performance.timeOrigin + performance.getEntriesByType('navigation')[0].loadEventEnd : 0");
      if (at <= 0) throw std::runtime_error(fmt::format("tab {} did not reload", i));
      templateMs.push_back(at - written);
    }
    std::this_thread::sleep_for(500ms);
  }

  print("css-event", cssEventMs);
  print("css", cssMs);
  print("css-first", cssFirstMs);
  print("css-told", toldMs);
  print("css-queued", queuedMs);
  print("css-answer", answerMs);
  print("css-applied", appliedMs);
  std::printf("css-from-cache %zu %zu\n", fromCache, appliedMs.size());
  // A process's time counts in ticks of 10 ms, so one change's figure is
  // coarse: the mean over all changes is the figure to trust.
  auto mean = [](const std::vector<double>& v) {
    double sum = 0;
    for (double x : v) sum += x;
    return v.empty() ? 0.0 : sum / static_cast<double>(v.size());
  };
  std::printf("css-processor %zu %.1f %.1f\n", cpuAllMs.size(), mean(cpuAllMs), mean(cpuRenderersMs));
  print("template-event", templateEventMs);
  print("template", templateMs);
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "page-update benchmark: %s\n", e.what());
  return 1;
}
