// The modules' factories, the one place outside this folder's loader that asks
// for the on-demand library: modules declare their interfaces and factories,
// and none of them includes the library's table.

#include <mutex>

#include "api/transport.h"
#include "httpd/login_server.h"
#include "ondemand/library.h"
#include "proxy/server.h"
#include "starter/zip_reader.h"

namespace quorva {

namespace {

// Opens the on-demand library only when the first exchange needs it: a
// command may build a Client and never call.
class OnDemandTransport final : public api::Transport {
 public:
  OnDemandTransport(std::chrono::milliseconds timeout, api::Network network)
      : timeout_(timeout), network_(std::move(network)) {}

  api::HttpOutcome send(const api::HttpRequest& request) const override {
    std::call_once(once_, [this] {
      auto library = ondemand::library();
      if (library) {
        real_ = (*library)->newTransport(timeout_, network_);
      } else {
        error_ = library.error();
      }
    });
    if (real_) return real_->send(request);
    api::HttpOutcome out;
    out.stage = api::Stage::build;
    out.error = error_;
    return out;
  }

 private:
  std::chrono::milliseconds timeout_;
  api::Network network_;
  mutable std::once_flag once_;
  mutable std::unique_ptr<api::Transport> real_;
  mutable Error error_;
};

}  // namespace

std::unique_ptr<api::Transport> api::newTransport(std::chrono::milliseconds timeout, Network network) {
  return std::make_unique<OnDemandTransport>(timeout, std::move(network));
}

Result<std::unique_ptr<starter::ZipReader>> starter::openZipReader(std::string bytes) {
  auto library = ondemand::library();
  if (!library) return std::unexpected(library.error());
  return (*library)->openZip(std::move(bytes));
}

Result<std::unique_ptr<httpd::LoginServer>> httpd::LoginServer::start(std::string platformOrigin, std::string state) {
  auto library = ondemand::library();
  if (!library) return std::unexpected(library.error());
  return (*library)->startLoginServer(std::move(platformOrigin), std::move(state));
}

Result<std::unique_ptr<proxy::Server>> proxy::Server::New(proxy::ServerOptions options) {
  auto library = ondemand::library();
  if (!library) return std::unexpected(library.error());
  return (*library)->newProxyServer(std::move(options));
}

}  // namespace quorva
