#include "api/transport.h"

#include <mutex>

#include "ondemand/library.h"

namespace quorva::api {

namespace {

// Opens the on-demand library only when the first exchange needs it: a
// command may build a Client and never call.
class OnDemandTransport final : public Transport {
 public:
  explicit OnDemandTransport(std::chrono::milliseconds timeout) : timeout_(timeout) {}

  HttpOutcome send(const HttpRequest& request) const override {
    std::call_once(once_, [this] {
      auto library = ondemand::library();
      if (library) {
        real_ = (*library)->newTransport(timeout_);
      } else {
        error_ = library.error();
      }
    });
    if (real_) return real_->send(request);
    HttpOutcome out;
    out.stage = Stage::build;
    out.error = error_;
    return out;
  }

 private:
  std::chrono::milliseconds timeout_;
  mutable std::once_flag once_;
  mutable std::unique_ptr<Transport> real_;
  mutable Error error_;
};

}  // namespace

std::unique_ptr<Transport> newTransport(std::chrono::milliseconds timeout) {
  return std::make_unique<OnDemandTransport>(timeout);
}

}  // namespace quorva::api
