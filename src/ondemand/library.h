#pragma once
// The on-demand library: the implementations of our interfaces that need the
// heavy libraries (libcurl, libzip, cpp-httplib with OpenSSL). Loading those
// costs a command several times its own start-up, and completion runs the
// program on every TAB, so on Linux they live in libquorva-ondemand.so and are
// opened by the first command that needs one. Tests, and builds for other
// systems, link the same implementations in directly.
//
// Only the interfaces cross: each module declares its own (api::Transport,
// starter::ZipReader, httpd::LoginServer, proxy::Server) and reaches the implementation
// through this table, never through the library's own headers.

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "support/error.h"

namespace quorva::api {
class Transport;
struct Network;
}
namespace quorva::starter {
class ZipReader;
}
namespace quorva::httpd {
class LoginServer;
}
namespace quorva::proxy {
class Server;
struct ServerOptions;
}

namespace quorva::ondemand {

// The table a library hands out once it has checked that it was built for the
// same version of quorva as the executable. To add an implementation, add a
// member at the end (see ARCHITECTURE.md).
struct Library {
  // Exchanges time out after `timeout` as a whole and go through the network as `network` says.
  std::unique_ptr<api::Transport> (*newTransport)(std::chrono::milliseconds timeout, api::Network network);
  // Fails when `bytes` are not a readable archive.
  Result<std::unique_ptr<starter::ZipReader>> (*openZip)(std::string bytes);
  // `platformOrigin`: the only Origin a callback may carry; `state`: the only state it may carry.
  Result<std::unique_ptr<httpd::LoginServer>> (*startLoginServer)(std::string platformOrigin, std::string state);
  // The preview proxy, not yet listening; fails when the backend URL cannot be parsed.
  Result<std::unique_ptr<proxy::Server>> (*newProxyServer)(proxy::ServerOptions options);
};

// The one way code reaches the implementations. Opened (or found linked in)
// on the first call and kept for the process; fails with the same error every
// time when the library is missing, cannot be loaded, or is from another
// version of quorva than the executable.
Result<const Library*> library();

// Opens the library at `file` and asks it for its table, which it gives only
// when it was built for `version`; otherwise the error names both versions.
Result<const Library*> openLibrary(const std::filesystem::path& file, std::string_view version);

}  // namespace quorva::ondemand
