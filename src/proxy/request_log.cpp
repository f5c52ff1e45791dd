#include "proxy/request_log.h"

#include <fmt/format.h>

#include "support/timestamp.h"

namespace quorva::proxy {

std::string requestLogLine(std::chrono::system_clock::time_point now, std::string_view method, int status,
                           std::string_view path, std::chrono::steady_clock::duration elapsed) {
  auto ms = std::chrono::floor<std::chrono::milliseconds>(elapsed).count();
  return fmt::format("• {} Request »    {} {} {} {}ms\n", support::clockTime(now), method, status, path, ms);
}

}  // namespace quorva::proxy
