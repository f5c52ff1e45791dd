#pragma once
// The body of a theme file upload, kept apart from the client so it can be
// built and read back without a connection.

#include <string>
#include <string_view>

namespace quorva::api {

// Two form-data parts between `boundary` lines: "path" holding `path`, then
// "file" holding `content` under `fileName` (quotes and backslashes escaped,
// line breaks percent-encoded, so a name cannot start a header of its own).
// The caller picks a boundary that the path and content do not hold.
std::string uploadBody(std::string_view boundary, std::string_view path, std::string_view fileName,
                       std::string_view content);

}  // namespace quorva::api
