/*
 * Checks EventBroker, which hands each pushed text to every open stream, and the functions that
 * format live-reload server-sent events. Streams come from open() and are read with next(stream,
 * timeout). Events pushed while no stream is open wait in a bounded queue, which only the next
 * stream to open receives. Standing events are kept per key and replayed first to each new stream
 * until cleared.
 */
#include "proxy/live_reload.h"

#include <gtest/gtest.h>

#include <thread>

namespace quorva::proxy {
namespace {

using namespace std::chrono_literals;

// A zero timeout makes next() return at once, so the loop ends at the first empty read instead of
// waiting.
std::vector<std::string> drain(EventBroker& broker, EventBroker::Stream& stream) {
  std::vector<std::string> out;
  while (auto text = broker.next(stream, 0ms)) out.push_back(*text);
  return out;
}

// Half-open range: numbered(0, 64) gives the 64 strings "0" through "63".
std::vector<std::string> numbered(int from, int to) {
  std::vector<std::string> out;
  for (int i = from; i < to; ++i) out.push_back(std::to_string(i));
  return out;
}

// A closed stream receives nothing further, and it no longer counts among openStreams(), which
// drops from 100 to 99.
TEST(EventBroker, EveryOpenStreamGetsEveryEvent) {
  // Regression: an event handed to one stream only left the other tabs stale.
  EventBroker broker;
  std::vector<std::shared_ptr<EventBroker::Stream>> streams;
  for (int i = 0; i < 100; ++i) streams.push_back(broker.open());
  broker.push("a");
  broker.push("b");
  for (auto& s : streams) EXPECT_EQ(drain(broker, *s), (std::vector<std::string>{"a", "b"}));
  broker.close(streams[0]);
  broker.push("c");
  EXPECT_TRUE(drain(broker, *streams[0]).empty());
  EXPECT_EQ(drain(broker, *streams[1]), (std::vector<std::string>{"c"}));
  EXPECT_EQ(broker.openStreams(), 99u);
}

// Seventy pushes with no listener leave exactly kCapacity waiting, with the oldest kept. Opening a
// stream moves them all into that one stream, so a second stream opened afterwards gets none.
TEST(EventBroker, EventsWithNobodyListeningWaitForTheNextStream) {
  EventBroker broker;
  for (int i = 0; i < 70; ++i) broker.push(std::to_string(i));
  EXPECT_EQ(broker.waiting(), EventBroker::kCapacity);
  auto first = broker.open();
  EXPECT_EQ(broker.waiting(), 0u);
  auto second = broker.open();
  EXPECT_EQ(drain(broker, *first), numbered(0, 64));
  EXPECT_TRUE(drain(broker, *second).empty());

  // Once everyone has gone, the queue fills again for the next page.
  broker.close(first);
  broker.close(second);
  for (int i = 0; i < 1000; ++i) broker.push("x");
  EXPECT_EQ(broker.waiting(), EventBroker::kCapacity);
}

// With 100 events pushed to an unread stream, it keeps the first 64 and loses the rest.
TEST(EventBroker, AStreamThatFallsBehindKeepsTheOldestEvents) {
  EventBroker broker;
  auto slow = broker.open();
  for (int i = 0; i < 100; ++i) broker.push(std::to_string(i));
  EXPECT_EQ(drain(broker, *slow), numbered(0, 64));
}

// next() blocks until a push arrives or its limit passes. shutdown() must make a pending or later
// next() return empty long before its 30-second limit. The 10-second bound checks that, whether
// the stopper thread runs before or after next() starts waiting.
TEST(EventBroker, NextWaitsForAPushAndShutdownWakesIt) {
  EventBroker broker;
  auto stream = broker.open();
  std::thread pusher([&] {
    std::this_thread::sleep_for(20ms);
    broker.push("late");
  });
  auto text = broker.next(*stream, 10s);
  pusher.join();
  EXPECT_EQ(text.value_or(""), "late");

  std::thread stopper([&] { broker.shutdown(); });
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(broker.next(*stream, 30s).has_value());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  stopper.join();
}

// Each stand() also reaches open streams at once, repeats of a key included. A key that stands
// again replaces its earlier text, so a later stream sees only "a failed again". Standing events
// come before queued news. With no stream open, clearing "b" queues nothing, leaving waiting() at
// 1 for "change". Clearing a key that never stood tells nobody.
TEST(EventBroker, StandingEventsGoFirstToEveryStreamThatOpensUntilCleared) {
  EventBroker broker;
  auto open = broker.open();
  broker.stand("a", "a failed");
  broker.stand("b", "b failed");
  broker.stand("a", "a failed again");
  EXPECT_EQ(drain(broker, *open), (std::vector<std::string>{"a failed", "b failed", "a failed again"}));

  // Streams closed: standing events are not queued as news, and clearing one
  // that does not stand tells nobody.
  broker.close(open);
  broker.push("change");
  broker.clearStanding("b", "b cleared");
  broker.clearStanding("never", "never cleared");
  EXPECT_EQ(broker.waiting(), 1u);
  EXPECT_EQ(broker.standing(), 1u);
  auto later = broker.open();
  EXPECT_EQ(drain(broker, *later), (std::vector<std::string>{"a failed again", "change"}));
  broker.clearStanding("a", "a cleared");
  EXPECT_EQ(drain(broker, *later), (std::vector<std::string>{"a cleared"}));
  EXPECT_TRUE(drain(broker, *broker.open()).empty());
}

// Each event is "event: <name>\ndata: <json>\n\n". fileChangeEvent passes its JSON through as
// given. syncErrorEvent escapes quotes, newlines and angle brackets, so the data stays on one
// line.
TEST(LiveReloadEvents, WireFormat) {
  EXPECT_EQ(kConnectedEvent, "event: connected\ndata: {\"status\":\"ok\"}\n\n");
  EXPECT_EQ(fileChangeEvent(R"({"file":"assets/theme.css","type":"css"})"),
            "event: file-change\ndata: {\"file\":\"assets/theme.css\",\"type\":\"css\"}\n\n");
  // Data from outside stays one JSON line, markup escaped.
  EXPECT_EQ(syncErrorEvent("sections/a \"b\".liquid", "upload failed (422): <img src=x>\nline 2"),
            "event: sync-error\ndata: {\"file\":\"sections/a \\\"b\\\".liquid\",\"message\":"
            "\"upload failed (422): \\u003cimg src=x\\u003e\\nline 2\"}\n\n");
  EXPECT_EQ(syncClearedEvent("sections/a.liquid"), "event: sync-cleared\ndata: {\"file\":\"sections/a.liquid\"}\n\n");
}

}  // namespace
}  // namespace quorva::proxy
