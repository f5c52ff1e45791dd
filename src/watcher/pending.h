#pragma once
// The events waiting for their quiet period to pass. Passive: every call is
// given the time, so tests drive it without sleeping or threads.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "watcher/event.h"

namespace quorva::watcher {

using Clock = std::chrono::steady_clock;

inline constexpr std::chrono::milliseconds kQuietPeriod{150};

class PendingChanges {
 public:
  explicit PendingChanges(std::chrono::milliseconds quiet = kQuietPeriod) : quiet_(quiet) {}

  // Keeps `event` as the only one for its path and restarts the quiet period at `t`.
  void add(Event event, Clock::time_point t);
  // When the waiting events are due; nullopt when nothing was added since the last take().
  std::optional<Clock::time_point> deadline() const { return deadline_; }
  // True once the quiet period started by the last add() has passed at `t`.
  bool due(Clock::time_point t) const { return deadline_ && t >= *deadline_; }
  // The waiting events, oldest change first, leaving the table empty and the timer idle.
  std::vector<Event> take();
  bool empty() const { return events_.empty(); }

 private:
  struct Entry {
    std::uint64_t sequence;
    Event event;
  };
  std::chrono::milliseconds quiet_;
  std::map<std::string, Entry> events_;
  std::uint64_t sequence_ = 0;
  std::optional<Clock::time_point> deadline_;
};

}  // namespace quorva::watcher
