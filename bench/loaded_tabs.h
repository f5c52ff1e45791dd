#pragma once
// Tabs of one headless Chromium, every one loaded at the same address: what the
// browser benchmarks keep open against a running `theme dev`.

#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "devtools.h"

namespace quorva::bench {

class LoadedTabs {
 public:
  // Throws when the browser cannot start, a tab cannot be opened or one has
  // not loaded within a minute. `profileName` names the scratch profile.
  LoadedTabs(const std::string& url, std::size_t count, const std::string& profileName)
      : profile_(std::filesystem::temp_directory_path() / fmt::format("{}-{}", profileName, ::getpid())),
        browser_(launch(profile_)) {
    using namespace std::chrono_literals;
    std::string why;
    opened_.reserve(count);  // the tabs' addresses must hold
    tabs_.push_back(&*browser_);
    while (tabs_.size() < count) {
      auto tab = browser_->openTab(why);
      if (!tab) throw std::runtime_error(why);
      opened_.push_back(std::move(*tab));
      tabs_.push_back(&opened_.back());
    }
    for (auto* tab : tabs_) {
      tab->call("Page.enable");
      tab->call("Page.navigate", {{"url", url}});
    }
    for (auto* tab : tabs_) {
      if (!tab->waitUntil("document.readyState === 'complete'", 60s)) throw std::runtime_error("a tab did not load");
    }
  }
  LoadedTabs(const LoadedTabs&) = delete;
  LoadedTabs& operator=(const LoadedTabs&) = delete;

  // The tabs first, then the browser they belong to, then its profile.
  ~LoadedTabs() {
    tabs_.clear();
    opened_.clear();
    browser_.reset();
    std::error_code ec;
    std::filesystem::remove_all(profile_, ec);
  }

  const std::vector<test::Browser*>& all() const { return tabs_; }
  // Every process of this browser names its profile on its command line.
  const std::filesystem::path& profile() const { return profile_; }

 private:
  static std::optional<test::Browser> launch(const std::filesystem::path& profile) {
    std::string why;
    auto browser = test::Browser::launch(profile, why);
    if (!browser) throw std::runtime_error(why);
    return browser;
  }

  std::filesystem::path profile_;
  std::optional<test::Browser> browser_;
  std::vector<test::Browser> opened_;
  std::vector<test::Browser*> tabs_;
};

}  // namespace quorva::bench
