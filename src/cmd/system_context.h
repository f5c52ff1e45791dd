#pragma once
// The real context: process streams, environment, home, working directory, clock, browser.

#include <istream>
#include <ostream>

#include "cmd/context.h"

namespace quorva::cmd {

// The process's standard input, output and error as iostreams, built by open().
// Building the first iostream builds the classic locale, which costs more than
// everything else this program does before it answers `--version` or `--help`,
// so those are answered first and the streams are built only when a command
// runs. A Context may be bound to them before open(): a reference to storage
// whose object is built later is only bound, never read, until then.
class StandardStreams {
 public:
  StandardStreams() = default;
  ~StandardStreams();  // flushes the output streams, once opened
  StandardStreams(const StandardStreams&) = delete;
  StandardStreams& operator=(const StandardStreams&) = delete;

  void open();
  std::ostream& out() { return *reinterpret_cast<std::ostream*>(out_); }
  std::ostream& err() { return *reinterpret_cast<std::ostream*>(err_); }
  std::istream& in() { return *reinterpret_cast<std::istream*>(in_); }

 private:
  struct Buffers;
  Buffers* buffers_ = nullptr;
  alignas(std::ostream) unsigned char out_[sizeof(std::ostream)];
  alignas(std::ostream) unsigned char err_[sizeof(std::ostream)];
  alignas(std::istream) unsigned char in_[sizeof(std::istream)];
};

Context systemContext(StandardStreams& streams);

}  // namespace quorva::cmd
