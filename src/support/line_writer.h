#pragma once
// Output for commands whose worker threads print: every line goes through one
// LineWriter, so no line reaches the terminal cut into by another thread's, and
// each line is flushed as it is written, so output piped to a file or another
// program arrives as it happens rather than when a buffer fills.

#include <mutex>
#include <ostream>
#include <sstream>
#include <string_view>

namespace quorva::support {

class LineWriter {
 public:
  explicit LineWriter(std::ostream& out) : out_(out) {}
  LineWriter(const LineWriter&) = delete;
  LineWriter& operator=(const LineWriter&) = delete;

  // Writes `text` and a line break as one piece, then flushes. Lines inside
  // `text` stay together.
  void line(std::string_view text);

  // Writes `text` as it is, whole, then flushes: for text that ends without a
  // line break on purpose (a progress text a later line overwrites).
  void write(std::string_view text);

  // A line built with <<, written whole when the builder goes out of scope:
  //   lines.start() << "[" << stamp << "] Uploaded " << path;
  class Builder {
   public:
    explicit Builder(LineWriter& writer) : writer_(writer) {}
    Builder(const Builder&) = delete;
    Builder& operator=(const Builder&) = delete;
    ~Builder() { writer_.line(text_.view()); }

    template <class T>
    Builder& operator<<(const T& value) {
      text_ << value;
      return *this;
    }

   private:
    LineWriter& writer_;
    std::ostringstream text_;
  };
  Builder start() { return Builder(*this); }

 private:
  std::mutex mu_;
  std::ostream& out_;
};

}  // namespace quorva::support
