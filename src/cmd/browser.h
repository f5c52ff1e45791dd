#pragma once
// Opening a URL in the user's browser.

#include <string>

#include "support/error.h"

namespace quorva::cmd {

// Starts the system's URL opener with `url` as its only argument and returns
// at once; fails only when the opener cannot be started.
Result<> openBrowser(const std::string& url);

}  // namespace quorva::cmd
