#pragma once
// The line the preview proxy prints for each forwarded request.

#include <chrono>
#include <string>
#include <string_view>

namespace quorva::proxy {

// "• HH:MM:SS Request »    GET 200 /path 182ms\n": local time, method,
// status, path without query, whole milliseconds rounded down.
std::string requestLogLine(std::chrono::system_clock::time_point now, std::string_view method, int status,
                           std::string_view path, std::chrono::steady_clock::duration elapsed);

}  // namespace quorva::proxy
