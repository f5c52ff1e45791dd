#pragma once
// Which file of the theme's assets/ directory a local-asset request names.

#include <filesystem>
#include <optional>
#include <string_view>

namespace quorva::proxy {

inline constexpr std::string_view kLocalAssetPrefix = "/__local_assets/";

// `requestPath` is the request's percent-decoded path. Returns the file under
// `themeDir`/assets it names, or nothing (a 404) when the path is only the
// prefix, holds a NUL, or still contains ".." anywhere once cleaned. The
// result never lies outside assets/ by its name.
std::optional<std::filesystem::path> localAssetPath(const std::filesystem::path& themeDir,
                                                    std::string_view requestPath);

// A slash-separated path with ".", "..", empty elements and leading slashes
// resolved; ".." that climbs above the start is kept ("a/../../b" → "../b").
std::string cleanRelativePath(std::string_view path);

}  // namespace quorva::proxy
