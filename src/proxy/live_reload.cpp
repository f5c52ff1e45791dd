/*
 * Builds server-sent event texts and queues them for each open stream. A single mutex guards the
 * waiting queue, the standing map, the stream list, the shutdown flag and every Stream's deque.
 * push, stand and clearStanding append under that lock and then notify the condition variable,
 * which next waits on until an event arrives, shutdown is called or the wait times out. A stream
 * keeps receiving events until close removes it from the list.
 */
#include "proxy/live_reload.h"

#include <algorithm>

#include <fmt/format.h>

#include "support/json_output.h"

namespace quorva::proxy {

std::string fileChangeEvent(std::string_view text) {
  std::string out = "event: file-change\ndata: ";
  out.append(text);
  // The blank line that ends the text closes the event for the reader.
  out.append("\n\n");
  return out;
}

namespace {

std::string namedEvent(std::string_view name, const nlohmann::ordered_json& data) {
  // Compact JSON keeps the data on a single line.
  return fmt::format("event: {}\ndata: {}\n\n", name, support::toCompactJSON(data));
}

}  // namespace

std::string syncErrorEvent(std::string_view file, std::string_view message) {
  return namedEvent("sync-error", {{"file", file}, {"message", message}});
}

std::string syncClearedEvent(std::string_view file) { return namedEvent("sync-cleared", {{"file", file}}); }

std::shared_ptr<EventBroker::Stream> EventBroker::open() {
  auto stream = std::make_shared<Stream>();
  std::lock_guard lock(mutex_);
  // Standing events come first, in key order, before any events that waited.
  for (const auto& [key, text] : standing_) stream->events.push_back(text);
  // Waiting events are moved to the first stream that opens and are then gone for the rest.
  for (auto& text : waiting_) stream->events.push_back(std::move(text));
  waiting_.clear();
  streams_.push_back(stream);
  return stream;
}

void EventBroker::close(const std::shared_ptr<Stream>& stream) {
  std::lock_guard lock(mutex_);
  std::erase(streams_, stream);
}

void EventBroker::push(std::string text) {
  {
    std::lock_guard lock(mutex_);
    if (streams_.empty()) {
      // Once kCapacity events wait, further ones are dropped.
      if (waiting_.size() < kCapacity) waiting_.push_back(std::move(text));
      return;
    }
    for (auto& stream : streams_)
      if (stream->events.size() < kCapacity) stream->events.push_back(text);
  }
  changed_.notify_all();
}

void EventBroker::stand(const std::string& key, std::string text) {
  {
    std::lock_guard lock(mutex_);
    for (auto& stream : streams_)
      if (stream->events.size() < kCapacity) stream->events.push_back(text);
    // This replaces any earlier text for the key, so only the latest text is given to streams that
    // open later.
    standing_[key] = std::move(text);
  }
  changed_.notify_all();
}

void EventBroker::clearStanding(const std::string& key, std::string text) {
  {
    std::lock_guard lock(mutex_);
    // With no standing event for `key`, nothing is sent and no one is woken.
    if (standing_.erase(key) == 0) return;
    for (auto& stream : streams_)
      if (stream->events.size() < kCapacity) stream->events.push_back(text);
  }
  changed_.notify_all();
}

std::optional<std::string> EventBroker::next(Stream& stream, std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  // The predicate guards against spurious wakeups and stops the wait as soon as an event arrives
  // or shutdown is set.
  changed_.wait_for(lock, wait, [&] { return shutDown_ || !stream.events.empty(); });
  // After shutdown, events still queued are not returned.
  if (shutDown_ || stream.events.empty()) return std::nullopt;
  std::string text = std::move(stream.events.front());
  stream.events.pop_front();
  return text;
}

void EventBroker::shutdown() {
  {
    std::lock_guard lock(mutex_);
    shutDown_ = true;
  }
  changed_.notify_all();
}

std::size_t EventBroker::waiting() const {
  std::lock_guard lock(mutex_);
  return waiting_.size();
}

std::size_t EventBroker::standing() const {
  std::lock_guard lock(mutex_);
  return standing_.size();
}

std::size_t EventBroker::openStreams() const {
  std::lock_guard lock(mutex_);
  return streams_.size();
}

}  // namespace quorva::proxy
