/*
 * Checks that clockTime renders a time point as local 24-hour HH:MM:SS. Inputs are built from
 * local calendar fields, so the expected text holds in any time zone.
 */
#include "support/timestamp.h"

#include <ctime>

#include <gtest/gtest.h>

namespace quorva::support {
namespace {

std::chrono::system_clock::time_point localTime(int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = 2024 - 1900;
  tm.tm_mon = 5;
  tm.tm_mday = 15;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // A value of -1 lets mktime work out whether daylight saving applies on that date, so the hour
  // given is the local hour that comes back.
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

TEST(ClockTime, IsLocalTwentyFourHourTimeWithTwoDigitFields) {
  using namespace std::chrono_literals;
  EXPECT_EQ(clockTime(localTime(0, 0, 0)), "00:00:00");
  EXPECT_EQ(clockTime(localTime(13, 5, 9)), "13:05:09");
  // The extra 999 ms still prints 23:59:59, so fractions of a second are dropped, not rounded up
  // to the next second.
  EXPECT_EQ(clockTime(localTime(23, 59, 59) + 999ms), "23:59:59");
}

}  // namespace
}  // namespace quorva::support
