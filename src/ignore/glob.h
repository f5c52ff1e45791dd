#pragma once
// Shell-style file-name patterns, the same dialect wherever the tool matches
// names: the ignore rules and the packager's exclusions.

#include <string_view>

namespace quorva::ignore {

// True when `pattern` matches all of `name`. "*" matches any run of bytes
// other than "/", "?" one character other than "/", "[...]" one character of
// a class (ranges "a-z", negated by a leading "^"), and a backslash makes the
// next character literal. Characters are UTF-8 code points. A malformed
// pattern (an unclosed "[", a trailing backslash, an empty class, ...) matches
// nothing, whatever the name.
bool globMatch(std::string_view pattern, std::string_view name);

// True when the pattern is well-formed (so it can match something).
bool globValid(std::string_view pattern);

}  // namespace quorva::ignore
