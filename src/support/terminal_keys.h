#pragma once
// Single key presses from a terminal: read as they are typed, without echo,
// on a thread of their own, with the terminal's mode put back on every way
// out, an uncaught exception included.

#include <functional>
#include <memory>

#include "support/error.h"

namespace quorva::support {

class TerminalKeys {
 public:
  // Called on the reading thread with each key; keys that send sequences
  // (arrows, function keys, Alt with a key) are not passed on.
  using KeyFunc = std::function<void(char key)>;

  // Switches the terminal `fd` to single keys without echo (interrupt and
  // suspend keys keep sending their signals) and reads it until destroyed.
  // Fails when `fd` is not a terminal, or when this process runs in the
  // background of its terminal, where changing its mode would stop it.
  static Result<std::unique_ptr<TerminalKeys>> start(int fd, KeyFunc onKey);

  // Stops reading and puts the terminal's mode back.
  ~TerminalKeys();
  TerminalKeys(const TerminalKeys&) = delete;
  TerminalKeys& operator=(const TerminalKeys&) = delete;

  // Puts the terminal's mode back now, for a process about to end without
  // unwinding; reading stops mattering then. Safe from any thread, any number of times.
  void restore();

  struct State;

 private:
  explicit TerminalKeys(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace quorva::support
