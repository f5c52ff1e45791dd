#pragma once
// The live-reload channel's events between the change handler and the open
// pages. Every open stream gets every event; events pushed while no stream is
// open wait (kCapacity at most, later ones dropped) for the next stream to
// open. Pushing never waits for a stream. A standing event (a failed sync) is
// state rather than news: every stream that opens while it stands gets it
// first, and its clearing goes to the streams open then.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorva::proxy {

// The texts written on a live-reload stream.
inline constexpr std::string_view kConnectedEvent = "event: connected\ndata: {\"status\":\"ok\"}\n\n";
std::string fileChangeEvent(std::string_view text);
// A page script that does not know these names ignores them.
std::string syncErrorEvent(std::string_view file, std::string_view message);  // data {"file":…,"message":…}
std::string syncClearedEvent(std::string_view file);                          // data {"file":…}

class EventBroker {
 public:
  static constexpr std::size_t kCapacity = 64;

  // One open stream: its own queue of events not yet written. A stream that
  // falls kCapacity events behind loses the newer ones, never the broker's time.
  class Stream {
   private:
    friend class EventBroker;
    std::deque<std::string> events;
  };

  // Opens a stream: it gets the standing events, then takes over the events
  // that waited for one.
  std::shared_ptr<Stream> open();
  void close(const std::shared_ptr<Stream>& stream);

  void push(std::string text);

  // Makes `text` the standing event of `key` (replacing one it had) and
  // gives it to every open stream.
  void stand(const std::string& key, std::string text);
  // Ends the standing event of `key`, telling the open streams with `text`;
  // nothing when `key` has none.
  void clearStanding(const std::string& key, std::string text);

  // The stream's next event, or nothing once `wait` has passed or the broker
  // is shut down.
  std::optional<std::string> next(Stream& stream, std::chrono::milliseconds wait);

  // Wakes every waiting stream for good: next() returns nothing from now on.
  void shutdown();

  std::size_t waiting() const;      // events kept for the next stream
  std::size_t standing() const;
  std::size_t openStreams() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> waiting_;
  std::map<std::string, std::string> standing_;
  std::vector<std::shared_ptr<Stream>> streams_;
  bool shutDown_ = false;
};

}  // namespace quorva::proxy
