// The preview proxy, created through the on-demand library.

#include "ondemand/library.h"
#include "proxy/server.h"

namespace quorva::proxy {

Result<std::unique_ptr<Server>> Server::New(ServerOptions options) {
  auto library = ondemand::library();
  if (!library) return std::unexpected(library.error());
  return (*library)->newProxyServer(std::move(options));
}

}  // namespace quorva::proxy
