/*
 * Builds Error values for failed system calls as "<op> <path>: <reason>", with the reason starting
 * lower-case and ENOENT marked notFound.
 */
#include "support/os_error.h"

#include <cctype>
#include <cerrno>
#include <cstring>

namespace quorva::support {

std::string errnoText(int err) {
  std::string text = std::generic_category().message(err);
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

Error osError(std::string_view op, const std::filesystem::path& path, int err) {
  Error e;
  e.message = std::string(op) + " " + path.string() + ": " + errnoText(err);
  if (err == ENOENT) e.kind = ErrorKind::notFound;
  return e;
}

Error osError(std::string_view op, const std::filesystem::path& path, const std::error_code& ec) {
  // Only these two categories carry errno numbers, so only they take the errno path and can get
  // the notFound kind; any other category keeps its own message and no kind.
  if (ec.category() == std::generic_category() || ec.category() == std::system_category()) {
    return osError(op, path, ec.value());
  }
  return Error{std::string(op) + " " + path.string() + ": " + ec.message()};
}

}  // namespace quorva::support
