#pragma once
// Opening a URL in the user's browser.

#include <string>

#include "support/error.h"

namespace quorva::cmd {

// Starts the system's URL opener (`open` on macOS, `xdg-open` elsewhere, where
// `open` is often an unrelated program) with `url` as its only argument and
// returns at once; fails only when the opener cannot be started.
Result<> openBrowser(const std::string& url);

// Starts `program` (looked up on PATH) with one argument, without a shell and
// without waiting; its standard streams go to /dev/null, and it gets this
// process's environment without the QUORVA_ variables. A background thread
// reaps it, so a long-running command leaves no zombie behind.
Result<> startDetached(const std::string& program, const std::string& argument);

}  // namespace quorva::cmd
