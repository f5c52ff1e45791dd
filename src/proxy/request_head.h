#pragma once
// How much a browser may send before its request is answered: the request
// line and header fields of one request, bounded in bytes and in fields, so
// that one connection cannot make the server hold an unbounded head.

#include <cstddef>
#include <string_view>

namespace quorva::proxy {

inline constexpr std::size_t kMaxRequestHeadBytes = std::size_t{64} << 10;
inline constexpr std::size_t kMaxRequestHeaderFields = 100;

struct RequestHeadLimits {
  std::size_t maxBytes = kMaxRequestHeadBytes;  // the request line, the fields and the closing empty line
  std::size_t maxFields = kMaxRequestHeaderFields;
};

// Follows one request head as its bytes arrive, to tell when it is whole and
// whether it stayed within the limits; it does not take the head apart.
class RequestHeadScan {
 public:
  enum class State { incomplete, complete, tooLarge };

  explicit RequestHeadScan(RequestHeadLimits limits = {}) : limits_(limits) {}

  // `received` is everything received for this request so far, the bytes of
  // earlier calls included; only those not yet seen are looked at. Once the
  // state is complete or tooLarge it no longer changes.
  State scan(std::string_view received);
  // The head's length with its closing empty line, once complete.
  std::size_t length() const { return length_; }

 private:
  RequestHeadLimits limits_;
  State state_ = State::incomplete;
  std::size_t scanned_ = 0;
  std::size_t lineStart_ = 0;
  std::size_t lines_ = 0;  // the request line and the fields seen so far
  std::size_t length_ = 0;
};

}  // namespace quorva::proxy
