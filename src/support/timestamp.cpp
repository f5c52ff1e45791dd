#include "support/timestamp.h"

#include <ctime>

#include <fmt/format.h>

namespace quorva::support {

std::string clockTime(std::chrono::system_clock::time_point t) {
  // Floor, not truncate, so an instant before the epoch shows the second it falls in.
  const auto seconds = static_cast<std::time_t>(
      std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count());
  std::tm local{};
  if (localtime_r(&seconds, &local) == nullptr) return "00:00:00";
  return fmt::format("{:02}:{:02}:{:02}", local.tm_hour, local.tm_min, local.tm_sec);
}

}  // namespace quorva::support
