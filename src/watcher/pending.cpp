#include "watcher/pending.h"

#include <algorithm>

namespace quorva::watcher {

void PendingChanges::add(Event event, Clock::time_point t) {
  std::string key = event.RelPath;
  events_.insert_or_assign(std::move(key), Entry{sequence_++, std::move(event)});
  deadline_ = t + quiet_;
}

std::vector<Event> PendingChanges::take() {
  std::vector<Entry> entries;
  entries.reserve(events_.size());
  for (auto& [path, entry] : events_) entries.push_back(std::move(entry));
  events_.clear();
  deadline_.reset();
  // Latest change last, so whoever looks at a batch's last event sees the newest one.
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.sequence < b.sequence; });
  std::vector<Event> batch;
  batch.reserve(entries.size());
  for (auto& entry : entries) batch.push_back(std::move(entry.event));
  return batch;
}

}  // namespace quorva::watcher
