#pragma once
// SIGINT and SIGTERM, waited for on one thread. A process signal goes to any
// thread that does not block it, so a program that waits for them with
// sigwait must block them in every thread: threads inherit the mask of the
// thread that starts them.

#include <functional>
#include <pthread.h>
#include <signal.h>

namespace quorva::support {

// SIGINT and SIGTERM.
sigset_t stopSignals();

// Blocks the stop signals in the calling thread until destroyed, then puts
// its mask back as it was.
class StopSignalsBlocked {
 public:
  StopSignalsBlocked();
  ~StopSignalsBlocked();
  StopSignalsBlocked(const StopSignalsBlocked&) = delete;
  StopSignalsBlocked& operator=(const StopSignalsBlocked&) = delete;

 private:
  sigset_t previous_;
};

// Runs `start` with the stop signals blocked, so every thread it starts has
// them blocked for good; the caller's mask is as before afterwards.
void withStopSignalsBlocked(const std::function<void()>& start);

// Waits for a stop signal, which must be blocked in the calling thread, and
// returns its number.
int waitForStopSignal();

// Makes waitForStopSignal() return in `thread` without a signal reaching the
// process: for ending a waiting thread once the wait has lost its purpose.
void wakeStopSignalWaiter(pthread_t thread);

}  // namespace quorva::support
