/*
 * Checks RequestHeadScan, which judges the bytes received so far as a complete request head, one
 * over its byte or field limits, or not yet ended. Every case runs twice: once on all the bytes,
 * and once on prefixes growing by one byte. Both runs must reach the same state and, when
 * complete, the same head length.
 */
#include "proxy/request_head.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorva::proxy {
namespace {

using State = RequestHeadScan::State;

// Small limits, so that every case shows both sides of them.
constexpr RequestHeadLimits kSmall{.maxBytes = 64, .maxFields = 3};

// Each line is "F<i>: v\r\n", which is 7 bytes while i < 10, so fields(3) is 21 bytes.
std::string fields(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += "F" + std::to_string(i) + ": v\r\n";
  return out;
}

// length() counts through the ending blank line: 16 + 21 + 2 = 39. Byte limit: 16 + 3 + 41 + 2 + 2
// = 64 is complete, one more is too large. Four field lines are too large before any end arrives.
// A bare LF ends a line for counting, so five of them exceed three fields, but only CRLF CRLF ends
// the head.
TEST(RequestHeadScan, WholeOrTooLargeOrNotYet) {
  struct Case {
    std::string name;
    std::string received;
    State want;
    std::size_t length = 0;  // when complete
  };
  const std::string get = "GET / HTTP/1.1\r\n";  // 16 bytes
  const std::vector<Case> cases = {
      {"no fields", get + "\r\n", State::complete, 18},
      {"fields at the limit", get + fields(3) + "\r\n", State::complete, 18 + 21},
      {"a body after the head is not the head's", get + "A: b\r\n\r\nbody\r\n\r\n", State::complete, 24},
      {"one field past the limit", get + fields(4), State::tooLarge},
      {"past the limit before the end arrives", get + fields(4).substr(0, 30), State::tooLarge},
      {"head of exactly the bytes allowed", get + "X: " + std::string(41, 'a') + "\r\n\r\n", State::complete, 64},
      {"one byte more", get + "X: " + std::string(42, 'a') + "\r\n\r\n", State::tooLarge},
      {"a line that never ends", get + "X: " + std::string(200, 'a'), State::tooLarge},
      {"a head that has not ended", get + "A: b\r\n", State::incomplete},
      {"an empty first line is the request line, not the end", "\r\n\r\n", State::complete, 4},
      {"bare line feeds end nothing", "GET / HTTP/1.1\n\n", State::incomplete},
      {"bare line feeds count as lines", "GET / HTTP/1.1\n\n\n\n\n", State::tooLarge},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RequestHeadScan whole(kSmall);
    EXPECT_EQ(whole.scan(c.received), c.want);
    if (c.want == State::complete) {
      EXPECT_EQ(whole.length(), c.length);
    }

    // The same bytes arriving one at a time come to the same verdict.
    RequestHeadScan trickled(kSmall);
    State state = State::incomplete;
    // Each call gets the whole prefix so far, not only the new byte. The loop stops at the first
    // verdict other than incomplete.
    for (std::size_t n = 1; n <= c.received.size() && state == State::incomplete; ++n) {
      state = trickled.scan(std::string_view(c.received).substr(0, n));
    }
    EXPECT_EQ(state, c.want);
    if (c.want == State::complete) {
      EXPECT_EQ(trickled.length(), c.length);
    }
  }
}

// Once complete, extra bytes after the head change neither the state nor the length of 18, even
// ten more field lines that would exceed the limits.
TEST(RequestHeadScan, AVerdictStands) {
  RequestHeadScan scan(kSmall);
  std::string received = "GET / HTTP/1.1\r\n\r\n";
  ASSERT_EQ(scan.scan(received), State::complete);
  received += fields(10);
  EXPECT_EQ(scan.scan(received), State::complete);
  EXPECT_EQ(scan.length(), 18u);
}

}  // namespace
}  // namespace quorva::proxy
