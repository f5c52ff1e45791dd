#pragma once
// The implementations inside the on-demand library, for its table.

#include "ondemand/library.h"

namespace quorva::ondemand {

// The table of the implementations built into this binary.
const Library& builtIn();

std::unique_ptr<api::Transport> newCurlTransport(std::chrono::milliseconds timeout, api::Network network);
Result<std::unique_ptr<starter::ZipReader>> openLibzipReader(std::string bytes);
Result<std::unique_ptr<httpd::LoginServer>> startHttplibLoginServer(std::string platformOrigin, std::string state);
Result<std::unique_ptr<proxy::Server>> newHttplibProxyServer(proxy::ServerOptions options);

}  // namespace quorva::ondemand
