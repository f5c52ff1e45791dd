#pragma once
#include <string_view>

namespace quorva::support {

// `s` without leading and trailing white space, Unicode's included (NBSP, the
// wide spaces, line and paragraph separators), as users see blank text.
std::string_view trimSpace(std::string_view s);

}  // namespace quorva::support
