#pragma once
#include <chrono>
#include <string>

namespace quorva::support {

// Local time as HH:MM:SS, 24-hour.
std::string clockTime(std::chrono::system_clock::time_point t);

}  // namespace quorva::support
