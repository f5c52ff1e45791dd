#pragma once
// The entry points of the on-demand HTTP library (libquorva-httpd.so): our
// loopback servers on cpp-httplib, which brings OpenSSL and brotli along.
// Loading those costs every command several times its own start-up, so the
// executable opens the library only when a command starts a server.

#include <memory>
#include <string>

#include "cmd/login_server.h"
#include "proxy/server.h"
#include "support/error.h"

#define QUORVA_HTTPD_EXPORT __attribute__((visibility("default")))

extern "C" {
QUORVA_HTTPD_EXPORT void quorva_httpd_start_login_server(
    std::string platformOrigin, quorva::Result<std::unique_ptr<quorva::cmd::LoginServer>>* out);
// The preview proxy of `theme dev` (proxy::Server::New).
QUORVA_HTTPD_EXPORT void quorva_httpd_new_proxy_server(
    quorva::proxy::ServerOptions options, quorva::Result<std::unique_ptr<quorva::proxy::Server>>* out);
}
