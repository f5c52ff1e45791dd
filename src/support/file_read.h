#pragma once
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "support/error.h"

namespace quorva::support {

// Whole file as bytes; kind notFound when it does not exist.
Result<std::string> readFile(const std::filesystem::path& path);

// For files that come from outside (a project's settings, a theme's manifest):
// the whole file when it is a regular file of at most `maxBytes`; otherwise an
// error saying so ("read <path>: not a regular file", "… larger than 1.0 MB").
// A FIFO or device never blocks it and is never read.
Result<std::string> readRegularFile(const std::filesystem::path& path, std::size_t maxBytes);

// Reads the open `fd` to its end into `out`, replacing what it held but
// keeping its storage, so a caller reading many files reuses one buffer.
// `expectedSize` (the size from fstat, say) lets an unchanging file be read in
// one pass. Failures name `path`.
Result<> readAll(int fd, const std::filesystem::path& path, std::string& out, std::size_t expectedSize = 0);

// Receives one line at a time; an error stops the reading and is returned.
using LineVisitor = std::function<Result<>(std::string_view line)>;

// Calls `visit` with each line of `text`, without its "\n"; a "\r" before it
// stays, for the caller to judge. The last line needs no "\n". A line over
// `maxLineBytes` (its "\r" counted) fails with "line too long": the lines
// before it have been visited, it and the rest are not.
Result<> forEachLine(std::string_view text, std::size_t maxLineBytes, const LineVisitor& visit);

// The same over the file at `path`, read in pieces so that an overlong line
// fails without the whole file in memory. Opened non-blocking: a FIFO in the
// file's place reads as empty rather than hanging. An open failure is "open
// <path>: <reason>" (kind notFound when missing); every later one is wrapped
// as "read <path>: …".
Result<> forEachLine(const std::filesystem::path& path, std::size_t maxLineBytes, const LineVisitor& visit);

// The same for files that come from outside, as readRegularFile takes them:
// anything but a regular file fails before a byte is read ("read <path>: not
// a regular file"), and a file over `maxFileBytes` fails ("… larger than 1.0
// MB") once the lines within the limit have been visited.
Result<> forEachLineOfRegularFile(const std::filesystem::path& path, std::size_t maxLineBytes,
                                  std::size_t maxFileBytes, const LineVisitor& visit);

}  // namespace quorva::support
