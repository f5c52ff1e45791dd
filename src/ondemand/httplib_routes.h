#pragma once

// httplib registers a handler per method; our servers take every method to one
// handler and decide there what to answer.

#include <httplib.h>

#include <string>

namespace quorva::ondemand {

inline void routeEveryMethod(httplib::Server& server, const std::string& pattern,
                             const httplib::Server::Handler& handler) {
  server.Get(pattern, handler);
  server.Post(pattern, handler);
  server.Put(pattern, handler);
  server.Patch(pattern, handler);
  server.Delete(pattern, handler);
  server.Options(pattern, handler);
}

}  // namespace quorva::ondemand
