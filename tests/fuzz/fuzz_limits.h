#pragma once
// Inputs at the limits, shared by the targets: each target wraps them in its
// own format.

#include <cstddef>
#include <string>
#include <string_view>

namespace quorva::fuzz {

inline constexpr std::size_t kDeepNesting = 100'000;
inline constexpr std::size_t kLongLineBytes = 10 * 1024 * 1024;
inline constexpr std::size_t kLongPathBytes = 65'535;

// `open` `depth` times, then `close` `depth` times.
std::string nested(std::string_view open, std::string_view close, std::size_t depth = kDeepNesting);

// `bytes` bytes of `unit` repeated (the last copy cut to fit).
std::string repeated(std::string_view unit, std::size_t bytes);

// Every overlong encoding (two, three and four bytes) and every encoded
// surrogate, one after another: none of them is valid UTF-8.
std::string overlongAndSurrogateForms();

// A relative path of exactly `bytes` bytes: short elements joined by "/".
std::string longPath(std::size_t bytes = kLongPathBytes);

}  // namespace quorva::fuzz
