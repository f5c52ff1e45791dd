/*
 * Turns a Retry-After value into a wait: a run of decimal digits is taken as seconds, and anything
 * else must be an HTTP date in one of three forms, read by a Reader cursor and turned into a time
 * point by moment. A date is compared with the caller's `now`; past dates give zero, and
 * unreadable values give no value.
 */
#include "api/retry_after.h"

#include <array>
#include <cstdint>

namespace quorva::api {

namespace {

using namespace std::chrono;

// Index + 1 is the month number; matching is case-sensitive, so "nov" fails.
constexpr std::array<std::string_view, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// A cursor over the value: each reader consumes what it matched, or fails.
struct Reader {
  std::string_view rest;

  bool literal(std::string_view text) {
    if (!rest.starts_with(text)) return false;
    rest.remove_prefix(text.size());
    return true;
  }
  // Exactly `digits` decimal digits.
  std::optional<int> number(std::size_t digits) {
    // No sign and no shorter runs: number(2) on "6 Nov" fails, while "06" gives 6. Nothing is
    // consumed on failure.
    if (rest.size() < digits) return std::nullopt;
    int n = 0;
    for (std::size_t i = 0; i < digits; ++i) {
      if (rest[i] < '0' || rest[i] > '9') return std::nullopt;
      n = n * 10 + (rest[i] - '0');
    }
    rest.remove_prefix(digits);
    return n;
  }
  std::optional<unsigned> month() {
    for (std::size_t i = 0; i < kMonths.size(); ++i) {
      if (literal(kMonths[i])) return static_cast<unsigned>(i + 1);
    }
    return std::nullopt;
  }
  // A day name, short or long; which day it names is not checked against the date.
  bool dayName() {
    // Takes the whole run of ASCII letters and needs at least three, so "Sun" and "Sunday" both
    // pass.
    std::size_t n = 0;
    while (n < rest.size() && ((rest[n] >= 'A' && rest[n] <= 'Z') || (rest[n] >= 'a' && rest[n] <= 'z'))) ++n;
    if (n < 3) return false;
    rest.remove_prefix(n);
    return true;
  }
  // "HH:MM:SS"
  std::optional<seconds> clock() {
    auto h = number(2);
    if (!h || !literal(":")) return std::nullopt;
    auto m = number(2);
    if (!m || !literal(":")) return std::nullopt;
    auto s = number(2);
    // Seconds up to 60 admit a leap second, which moment rolls over: 23:59:60 gives 86400 s,
    // midnight of the next day.
    if (!s || *h > 23 || *m > 59 || *s > 60) return std::nullopt;
    return hours(*h) + minutes(*m) + seconds(*s);
  }
};

std::optional<sys_seconds> moment(int y, unsigned m, int d, seconds time) {
  // date.ok() rejects impossible days such as 31 Apr or day 0.
  const year_month_day date{year(y), month(m), day(static_cast<unsigned>(d))};
  if (!date.ok()) return std::nullopt;
  return sys_days(date) + time;
}

std::optional<sys_seconds> parseHTTPDate(std::string_view value) {
  Reader r{value};
  if (!r.dayName()) return std::nullopt;
  // ", " after the day name means the fixdate or dashed form; otherwise the value must be asctime,
  // which has no comma.
  if (r.literal(", ")) {
    // Parsed on a copy so that a failure lets the dashed form start again right after ", ".
    Reader fixdate = r;  // "06 Nov 1994 08:49:37 GMT"
    if (auto d = fixdate.number(2); d && fixdate.literal(" ")) {
      auto m = fixdate.month();
      if (m && fixdate.literal(" ")) {
        auto y = fixdate.number(4);
        if (y && fixdate.literal(" ")) {
          auto t = fixdate.clock();
          if (t && fixdate.literal(" GMT") && fixdate.rest.empty()) return moment(*y, *m, *d, *t);
        }
      }
    }
    Reader rfc850 = r;  // "06-Nov-94 08:49:37 GMT"
    auto d = rfc850.number(2);
    if (!d || !rfc850.literal("-")) return std::nullopt;
    auto m = rfc850.month();
    if (!m || !rfc850.literal("-")) return std::nullopt;
    auto yy = rfc850.number(2);
    if (!yy || !rfc850.literal(" ")) return std::nullopt;
    auto t = rfc850.clock();
    if (!t || !rfc850.literal(" GMT") || !rfc850.rest.empty()) return std::nullopt;
    // Two-digit years: the nearest century that keeps the date within 50 years ahead.
    const int y = *yy < 70 ? 2000 + *yy : 1900 + *yy;
    return moment(y, *m, *d, *t);
  }
  // asctime: "Nov  6 08:49:37 1994"
  if (!r.literal(" ")) return std::nullopt;
  auto m = r.month();
  if (!m || !r.literal(" ")) return std::nullopt;
  std::optional<int> d;
  // asctime pads a one-digit day with a space ("Nov  6"); without that second space two digits are
  // required, e.g. "Nov 16".
  if (r.literal(" ")) {
    d = r.number(1);
  } else {
    d = r.number(2);
  }
  if (!d || !r.literal(" ")) return std::nullopt;
  auto t = r.clock();
  if (!t || !r.literal(" ")) return std::nullopt;
  auto y = r.number(4);
  if (!y || !r.rest.empty()) return std::nullopt;
  return moment(*y, *m, *d, *t);
}

}  // namespace

std::optional<seconds> retryAfterDelay(std::string_view value, system_clock::time_point now) {
  if (value.empty()) return std::nullopt;
  // Only bare digits count as seconds; a sign or surrounding space goes to the date parser, which
  // rejects it.
  if (value.find_first_not_of("0123456789") == std::string_view::npos) {
    // Far beyond any wait a client accepts; bounded so that reading it cannot overflow.
    if (value.size() > 9) return seconds(999'999'999);
    // At most nine digits, so n stays below 10^9.
    std::int64_t n = 0;
    for (char c : value) n = n * 10 + (c - '0');
    return seconds(n);
  }
  auto date = parseHTTPDate(value);
  if (!date) return std::nullopt;
  const auto ahead = *date - now;
  // A date now or already past means retry at once.
  if (ahead <= system_clock::duration::zero()) return seconds(0);
  // Rounds up so the wait is never shorter than asked, e.g. 1.2 s ahead gives 2 s.
  return ceil<seconds>(ahead);
}

}  // namespace quorva::api
