// The servers, started through the on-demand library.

#include "httpd/login_server.h"
#include "ondemand/library.h"

namespace quorva::httpd {

Result<std::unique_ptr<LoginServer>> LoginServer::start(std::string platformOrigin) {
  auto library = ondemand::library();
  if (!library) return std::unexpected(library.error());
  return (*library)->startLoginServer(std::move(platformOrigin));
}

}  // namespace quorva::httpd
