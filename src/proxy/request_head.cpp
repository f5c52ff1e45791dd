#include "proxy/request_head.h"

namespace quorva::proxy {

RequestHeadScan::State RequestHeadScan::scan(std::string_view received) {
  if (state_ != State::incomplete) return state_;
  for (std::size_t i = scanned_; i < received.size(); ++i) {
    if (received[i] != '\n') continue;
    const std::size_t lineLength = i + 1 - lineStart_;
    // The empty line that ends a head; the first line is the request line
    // whatever it holds, and the server answers a malformed one itself.
    if (lines_ > 0 && lineLength == 2 && received[lineStart_] == '\r') {
      length_ = i + 1;
      state_ = length_ <= limits_.maxBytes ? State::complete : State::tooLarge;
      return state_;
    }
    ++lines_;
    lineStart_ = i + 1;
    if (lines_ - 1 > limits_.maxFields) return state_ = State::tooLarge;
  }
  scanned_ = received.size();
  if (scanned_ > limits_.maxBytes) state_ = State::tooLarge;
  return state_;
}

}  // namespace quorva::proxy
