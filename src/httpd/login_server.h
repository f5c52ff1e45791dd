#pragma once
// The loopback server that receives the token at the end of the browser login,
// and the verification code shown beside it. The server itself lives in the
// on-demand library (src/ondemand/); this is all the program sees of it.

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "support/error.h"

namespace quorva::httpd {

// Four characters, a hyphen, four characters, each drawn uniformly from
// A-Z without I and O, then 2-9, using the operating system's secure source.
Result<std::string> generateCode();

// 32 hexadecimal digits from the operating system's secure source: the `state`
// that ties a callback to this login.
Result<std::string> generateState();

// "scheme://host[:port]" of a URL as a browser writes it in an Origin header:
// scheme and host lower-cased, the scheme's default port left out. Empty when
// the text is not an absolute http(s) URL.
std::string originOf(std::string_view url);

// The token in a callback address the user pasted: the address their browser
// could not load because it runs on another machine than the login. Checked as
// the server checks a callback: http://127.0.0.1:<port>/callback (or
// localhost) of this login's port, a `state` other than this login's refused
// (one without `state` accepted), and a token that is present and holds no
// control character. Fails saying which check it failed.
Result<std::string> tokenFromPastedCallback(std::string_view pasted, int port, std::string_view state);

// The page the browser shows once the token has arrived.
const std::string& successPage();

// Serves GET /callback?token=... on 127.0.0.1 at a port the system chooses and
// hands the first token (or the first failure) to `wait`. Requests that a page
// other than the platform's redirect could have made are refused without
// ending the login: another Host than the loopback address (DNS rebinding),
// another method than GET, an Origin other than the platform's, or a fetch
// that is not a top-level navigation. A callback without a token, with a
// malformed one, or with a `state` other than this login's is answered 400 and
// ignored: the login goes on waiting. A callback without `state` is accepted,
// for a platform that does not pass it back. Every other path answers 404.
class LoginServer {
 public:
  // `platformOrigin`: originOf(the API base URL), the only Origin accepted;
  // `state`: the value sent in the authorisation URL.
  // Fails when the server cannot listen or the on-demand library cannot be loaded.
  static Result<std::unique_ptr<LoginServer>> start(std::string platformOrigin, std::string state);
  virtual ~LoginServer() = default;  // stops serving; never blocks longer than the shutdown grace

  virtual int port() const = 0;

  // The first of: a token (returned), a failure from serving (returned as is),
  // or `limit` passing (kind timeout).
  virtual Result<std::string> wait(std::chrono::milliseconds limit) = 0;

  // Stops accepting connections and gives requests in progress at most `grace`.
  virtual void shutdown(std::chrono::milliseconds grace) = 0;
};

}  // namespace quorva::httpd
