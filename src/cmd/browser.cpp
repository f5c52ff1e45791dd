#include "cmd/browser.h"

namespace quorva::cmd {

Result<> openBrowser(const std::string& url) {
  (void)url;
  return notImplemented("open browser");
}

}  // namespace quorva::cmd
