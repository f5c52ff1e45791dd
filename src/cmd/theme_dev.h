#pragma once
// The development session of `theme dev`.

#include <string>
#include <string_view>

namespace quorva::cmd {

// The start-up box: 66 columns a row, a URL longer than its field widening
// only its own row.
std::string startupBox(std::string_view localURL, std::string_view previewURL);

}  // namespace quorva::cmd
