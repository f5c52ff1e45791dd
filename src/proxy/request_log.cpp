#include "proxy/request_log.h"

#include <fmt/format.h>

#include "support/timestamp.h"
#include "support/quote.h"

namespace quorva::proxy {

std::string requestLogLine(std::chrono::system_clock::time_point now, std::string_view method, int status,
                           std::string_view path, std::chrono::steady_clock::duration elapsed) {
  auto ms = std::chrono::floor<std::chrono::milliseconds>(elapsed).count();
  // The path is any web page's to choose (an <img src>), percent-decoded: never raw to the terminal.
  return fmt::format("• {} Request »    {} {} {} {}ms\n", support::clockTime(now), support::terminalText(method), status,
                     support::terminalText(path), ms);
}

}  // namespace quorva::proxy
