/*
 * Returns one static Library table whose slots point at the concrete transport, zip-reader,
 * login-server and proxy-server factories.
 */
#include "api/transport.h"
#include "httpd/login_server.h"
#include "ondemand/implementations.h"
#include "proxy/server.h"
#include "starter/zip_reader.h"

namespace quorva::ondemand {

const Library& builtIn() {
  // Being constexpr and static, it is built once, so every caller gets the same reference.
  static constexpr Library table{
      .newTransport = newCurlTransport,
      .openZip = openLibzipReader,
      .startLoginServer = startHttplibLoginServer,
      .newProxyServer = newHttplibProxyServer,
  };
  return table;
}

}  // namespace quorva::ondemand
