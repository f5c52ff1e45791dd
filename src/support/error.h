#pragma once
// The error model: fallible functions return Result<T>; context is added the
// way messages read ("load config: <cause>"), so nobody parses message text.

#include <expected>
#include <string>
#include <string_view>

namespace quorva {

enum class ErrorKind {
  other,
  notFound,        // the thing asked for does not exist (file, record, entry)
  notImplemented,  // a body that is not built yet
  timeout,         // a time limit ran out
  silentExit,      // end the process with exitCode and print nothing more
};

struct Error {
  std::string message;
  ErrorKind kind = ErrorKind::other;
  int exitCode = 1;  // only read for ErrorKind::silentExit
};

template <class T = void>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message, ErrorKind kind = ErrorKind::other) {
  return std::unexpected(Error{std::move(message), kind});
}

// "context: cause", keeping the cause's kind so callers can still branch on it.
inline Error wrapError(std::string_view context, Error cause) {
  cause.message = std::string(context) + ": " + cause.message;
  return cause;
}

inline std::unexpected<Error> wrap(std::string_view context, Error cause) {
  return std::unexpected(wrapError(context, std::move(cause)));
}

// A body that must end the process with a status and no further message.
inline std::unexpected<Error> silentExit(int status) {
  return std::unexpected(Error{"", ErrorKind::silentExit, status});
}

inline std::unexpected<Error> notImplemented(std::string_view what) {
  return std::unexpected(Error{std::string(what) + ": not implemented", ErrorKind::notImplemented});
}

}  // namespace quorva
