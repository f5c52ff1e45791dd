// For test programs, which link the servers in directly instead of opening
// the library at run time.

#include "httpd/entry.h"

namespace quorva::cmd {

Result<std::unique_ptr<LoginServer>> LoginServer::start(std::string platformOrigin) {
  Result<std::unique_ptr<LoginServer>> out = fail("not started");
  quorva_httpd_start_login_server(std::move(platformOrigin), &out);
  return out;
}

}  // namespace quorva::cmd

namespace quorva::proxy {

Result<std::unique_ptr<Server>> Server::New(ServerOptions options) {
  Result<std::unique_ptr<Server>> out = fail("not started");
  quorva_httpd_new_proxy_server(std::move(options), &out);
  return out;
}

}  // namespace quorva::proxy
