#pragma once
// Waiting out the platform's rate limits, in one place for every request that
// reaches it: the Client's and the starter download's.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

#include "api/transport.h"

namespace quorva::api {

// An answer 429 or 503 whose Retry-After asks for at most kLongestRateLimitWait
// is waited out and the request sent again, at most kRateLimitRetries times;
// any other such answer is a failure as before.
inline constexpr std::chrono::seconds kLongestRateLimitWait{60};
inline constexpr int kRateLimitRetries = 5;

struct RateLimitWaits {
  // Told of each wait before it begins, on the thread that waits; may be empty.
  std::function<void(std::chrono::seconds)> announce{};
  // The clock a Retry-After date is read against; the system clock when empty.
  std::function<std::chrono::system_clock::time_point()> now{};
};

// A Transport whose exchanges wait out rate limits. Threads sharing one slow
// down together: while one waits, no other exchange of it starts.
class RateLimitedTransport {
 public:
  // `transport` must outlive this.
  RateLimitedTransport(const Transport& transport, RateLimitWaits waits);

  // The last answer: the first that is not a rate limit to wait out, or the
  // one that came after the last retry.
  HttpOutcome send(const HttpRequest& request) const;

 private:
  std::optional<std::chrono::seconds> rateLimitWait(const HttpOutcome& answer) const;
  void awaitTurn() const;
  void pause(std::chrono::seconds delay) const;

  const Transport& transport_;
  RateLimitWaits waits_;
  mutable std::mutex mu_;
  mutable std::condition_variable wake_;  // never notified: each waiter wakes at the end it saw
  mutable std::chrono::steady_clock::time_point resumeAt_{};
};

}  // namespace quorva::api
