#include "support/line_writer.h"

#include <string>

namespace quorva::support {

void LineWriter::line(std::string_view text) {
  // One piece per line: a stream may pass a long text on in several writes,
  // but under the lock no other line can come between them.
  std::string whole;
  whole.reserve(text.size() + 1);
  whole.append(text);
  whole += '\n';
  std::lock_guard lock(mu_);
  out_.write(whole.data(), static_cast<std::streamsize>(whole.size()));
  out_.flush();
}

void LineWriter::write(std::string_view text) {
  std::lock_guard lock(mu_);
  out_.write(text.data(), static_cast<std::streamsize>(text.size()));
  out_.flush();
}

}  // namespace quorva::support
