#pragma once
// The development session of `theme dev`.

#include <chrono>
#include <string>
#include <string_view>

#include "support/error.h"

namespace quorva::cmd {

// The start-up box: 66 columns a row, a URL longer than its field widening
// only its own row.
std::string startupBox(std::string_view localURL, std::string_view previewURL);

inline constexpr std::chrono::milliseconds kMinPollInterval{50};

// The interval of `--poll=INTERVAL`: a number with "ms" or "s" ("500ms",
// "1.5s"), from kMinPollInterval up to an hour.
Result<std::chrono::milliseconds> parsePollInterval(std::string_view text);

}  // namespace quorva::cmd
