#pragma once
// Opening a URL in the user's browser.

#include <chrono>
#include <string>

#include "support/error.h"

namespace quorva::cmd {

// Starts the system's URL opener (`open` on macOS, `xdg-open` elsewhere, where
// `open` is often an unrelated program) with `url` as its only argument, and
// fails when it cannot be started or ends unsuccessfully within a short wait
// (an opener that finds no browser, as on a machine without a desktop, ends
// at once with a non-zero status).
Result<> openBrowser(const std::string& url);

// Starts `program` as startDetached does, then waits up to `verdictWait` for it
// to end: fails when it cannot be started, or when it ends within the wait by
// a non-zero status or a signal. One still running after the wait counts as
// success and is reaped in the background.
Result<> startWatchingBriefly(const std::string& program, const std::string& argument,
                              std::chrono::milliseconds verdictWait);

// Starts `program` (looked up on PATH) with one argument, without a shell and
// without waiting; its standard streams go to /dev/null, and it gets this
// process's environment without the QUORVA_ variables. A background thread
// reaps it, so a long-running command leaves no zombie behind.
Result<> startDetached(const std::string& program, const std::string& argument);

}  // namespace quorva::cmd
