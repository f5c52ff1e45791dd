#pragma once
#include <string>
#include <string_view>

namespace quorva::support {

// Go-style %q: double quotes; \" and \\; \a \b \f \n \r \t \v; \xNN for bytes
// that are not valid UTF-8; \uNNNN / \UNNNNNNNN for unprintable characters.
std::string quote(std::string_view text);

// A letter, mark, number, punctuation or symbol, or the ASCII space: what quote() keeps as it is.
bool isPrintable(char32_t rune);

}  // namespace quorva::support
