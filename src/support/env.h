#pragma once
// Environment look-up passed down from the entry point, so nothing below it
// reads the process environment and tests can give each run its own.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quorva {

// Returns the variable's value, or nothing when it is unset.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

}  // namespace quorva
