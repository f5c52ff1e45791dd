/*
 * Lets one thread collect SIGINT and SIGTERM with sigwait: StopSignalsBlocked blocks them around
 * code that starts threads, which inherit that mask, then restores the caller's.
 */
#include "support/stop_signals.h"

namespace quorva::support {

sigset_t stopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

StopSignalsBlocked::StopSignalsBlocked() {
  const sigset_t set = stopSignals();
  pthread_sigmask(SIG_BLOCK, &set, &previous_);
}

StopSignalsBlocked::~StopSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

void withStopSignalsBlocked(const std::function<void()>& start) {
  StopSignalsBlocked blocked;
  start();
}

int waitForStopSignal() {
  const sigset_t set = stopSignals();
  int received = 0;
  // sigwait reports failure through its return value; the loop retries until a signal is actually
  // taken.
  while (sigwait(&set, &received) != 0) {
  }
  return received;
}

// A thread-directed signal stays with that thread, and sigwait takes it there.
void wakeStopSignalWaiter(pthread_t thread) { pthread_kill(thread, SIGTERM); }

}  // namespace quorva::support
