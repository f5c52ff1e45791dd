#pragma once
// The platform's starter theme: downloaded as a ZIP archive and unpacked into
// a new theme directory.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "api/network.h"
#include "api/rate_limit.h"
#include "starter/unzip.h"
#include "support/error.h"

namespace quorva::starter {

inline constexpr std::string_view kSkeletonPath = "/api/marketplace/themes/skeleton";
inline constexpr std::chrono::seconds kSkeletonTimeout{30};

// Told of a problem that does not fail the install (one line, no newline).
using Warn = std::function<void(const std::string&)>;

// Downloads the starter archive from `apiBaseURL` (no credentials are sent)
// and unpacks it into `target` with installSkeleton. Fails with
// "request failed: ...", "server returned <status>", "read response: ...",
// "invalid zip: ..." or the file system's error; files written before a
// failure stay. Rate limits are waited out as the API client waits them out,
// each wait told to `waits`; the request goes through `network` as the
// client's do. Returns the number of archive files written.
Result<int> downloadAndExtractSkeleton(const std::string& apiBaseURL, const std::filesystem::path& target,
                                       const std::string& themeName,
                                       std::chrono::milliseconds timeout = kSkeletonTimeout,
                                       UnpackLimits limits = {}, const Warn& warn = {},
                                       const api::RateLimitWaits& waits = {}, const api::Network& network = {});

// Unpacks a starter archive into `target`, then names the theme in its
// theme.json and adds the project environment template when the archive
// brought none. Returns the number of archive files written; a theme.json that
// could not be renamed keeps the archive's bytes and is reported to `warn`.
Result<int> installSkeleton(std::string archive, const std::filesystem::path& target,
                            const std::string& themeName, UnpackLimits limits = {}, const Warn& warn = {});

}  // namespace quorva::starter
