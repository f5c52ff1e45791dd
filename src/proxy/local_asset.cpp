/*
 * Maps a local-asset request path to a file under the theme's assets directory. localAssetPath
 * strips the prefix, turns away an empty rest or one holding NUL, normalises the rest with
 * cleanRelativePath, and refuses any result that is "." or still contains "..".
 */
#include "proxy/local_asset.h"

#include <string>
#include <vector>

namespace quorva::proxy {

std::string cleanRelativePath(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // The "<=" reads the part after a final slash too. For "a/./b//../c", "b" is popped and the
  // result is "a/c".
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view part = path.substr(start, slash - start);
    if (part == "..") {
      // A ".." with nothing to pop, or one that follows another "..", is kept, so climbing stays
      // visible in the result.
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else {
        parts.push_back(part);
      }
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = slash + 1;
  }
  std::string out;
  for (auto part : parts) {
    if (!out.empty()) out += '/';
    out += part;
  }
  return out.empty() ? "." : out;
}

std::optional<std::filesystem::path> localAssetPath(const std::filesystem::path& themeDir,
                                                    std::string_view requestPath) {
  if (!requestPath.starts_with(kLocalAssetPrefix)) return std::nullopt;
  std::string_view rest = requestPath.substr(kLocalAssetPrefix.size());
  if (rest.empty() || rest.find('\0') != std::string_view::npos) return std::nullopt;
  std::string cleaned = cleanRelativePath(rest);
  // The substring test also refuses names like "a..b".
  if (cleaned == "." || cleaned.find("..") != std::string::npos) return std::nullopt;
  // cleaned is relative and free of "..", so joining cannot leave assets/.
  return themeDir / "assets" / cleaned;
}

}  // namespace quorva::proxy
