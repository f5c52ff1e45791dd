#include "support/text.h"

namespace quorva::support {
namespace {

// The encodings of the Unicode white-space characters outside ASCII.
constexpr std::string_view kWideSpaces[] = {
    "\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006",
    "\u2007", "\u2008", "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000",
};

bool isAsciiSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

std::string_view trimSpace(std::string_view s) {
  for (bool trimmed = true; trimmed && !s.empty();) {
    trimmed = false;
    if (isAsciiSpace(s.front())) {
      s.remove_prefix(1), trimmed = true;
      continue;
    }
    for (auto w : kWideSpaces) {
      if (s.starts_with(w)) {
        s.remove_prefix(w.size()), trimmed = true;
        break;
      }
    }
  }
  for (bool trimmed = true; trimmed && !s.empty();) {
    trimmed = false;
    if (isAsciiSpace(s.back())) {
      s.remove_suffix(1), trimmed = true;
      continue;
    }
    for (auto w : kWideSpaces) {
      if (s.ends_with(w)) {
        s.remove_suffix(w.size()), trimmed = true;
        break;
      }
    }
  }
  return s;
}

}  // namespace quorva::support
