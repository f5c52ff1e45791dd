/*
 * Makes every exchange of a shared transport wait out short 429 and 503 rate limits. send asks
 * rateLimitWait whether an answer calls for a wait, and pause pushes forward a mutex-guarded
 * resume time. awaitTurn holds every thread behind that time before its next send.
 */
#include "api/rate_limit.h"

#include <algorithm>

#include "api/retry_after.h"

namespace quorva::api {

RateLimitedTransport::RateLimitedTransport(const Transport& transport, RateLimitWaits waits)
    : transport_(transport), waits_(std::move(waits)) {}

std::optional<std::chrono::seconds> RateLimitedTransport::rateLimitWait(const HttpOutcome& answer) const {
  // Only an answer whose status was read counts; a transport failure passes through.
  if (answer.stage != Stage::done && answer.stage != Stage::read) return std::nullopt;
  if (answer.status != 429 && answer.status != 503) return std::nullopt;
  auto delay = retryAfterDelay(answer.retryAfter, waits_.now ? waits_.now() : std::chrono::system_clock::now());
  if (!delay || *delay > kLongestRateLimitWait) return std::nullopt;
  return delay;
}

void RateLimitedTransport::awaitTurn() const {
  std::unique_lock lock(mu_);
  while (std::chrono::steady_clock::now() < resumeAt_) wake_.wait_until(lock, resumeAt_);
}

// Holds every exchange back for `delay` from now (or longer, if another pause
// already ends later), then waits for it to pass.
void RateLimitedTransport::pause(std::chrono::seconds delay) const {
  {
    std::lock_guard lock(mu_);
    resumeAt_ = std::max(resumeAt_, std::chrono::steady_clock::now() + delay);
  }
  awaitTurn();
}

HttpOutcome RateLimitedTransport::send(const HttpRequest& request) const {
  HttpOutcome answer;
  for (int retries = 0;; ++retries) {
    awaitTurn();
    answer = transport_.send(request);
    // This is checked before any wait, so there are at most six sends and the sixth answer is
    // returned as it is.
    if (retries == kRateLimitRetries) break;
    auto delay = rateLimitWait(answer);
    if (!delay) break;
    if (waits_.announce) waits_.announce(*delay);
    pause(*delay);
  }
  return answer;
}

}  // namespace quorva::api
