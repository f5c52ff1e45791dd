#pragma once
// Reading the Retry-After field of an answer that asks the client to slow down.

#include <chrono>
#include <optional>
#include <string_view>

namespace quorva::api {

// How long `value` asks to wait, counted from `now`: delay-seconds ("120"), or
// an HTTP date in any of the three forms HTTP allows ("Sun, 06 Nov 1994
// 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT", "Sun Nov  6 08:49:37 1994"),
// a date already past giving zero. Nothing when the value is neither.
std::optional<std::chrono::seconds> retryAfterDelay(std::string_view value, std::chrono::system_clock::time_point now);

}  // namespace quorva::api
