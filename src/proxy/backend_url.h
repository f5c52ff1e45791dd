#pragma once
// The platform's address as the preview proxy forwards to it.

#include <string>
#include <string_view>

#include "support/error.h"

namespace quorva::proxy {

struct BackendURL {
  std::string scheme;  // "http" or "https"
  std::string host;    // as written, without brackets for IPv6
  int port = 0;        // the scheme's default when the URL names none

  // "scheme://host[:port]", the form an HTTP client takes.
  std::string origin() const;
};

// Only scheme, host and port are kept; a path, query or fragment is ignored.
Result<BackendURL> parseBackendURL(std::string_view text);

}  // namespace quorva::proxy
