#pragma once
// Finding the exact source text of one member of a JSON object. The platform's
// "theme" members are passed on as sent, and a parse/re-encode round trip
// would change spacing, key order and number spelling.

#include <optional>
#include <string>
#include <string_view>

namespace quorva::api {

// The source text of the top-level member `key` of the object in `json`, from
// the first to the last character of its value; nothing when the member is
// absent or `json` is not an object. Keys are compared after unescaping; when a
// key repeats, the last one wins (as a decoder would keep it). `json` must
// already be known to be valid JSON.
std::optional<std::string> rawMember(std::string_view json, std::string_view key);

}  // namespace quorva::api
