/*
 * Maps file extensions to media types. The built-in pairs are loaded first, then each line of the
 * system table overwrites or adds entries. typeOf lowercases the extension of the last path
 * element and looks it up, falling back to application/octet-stream.
 */
#include "proxy/media_types.h"

#include <algorithm>
#include <array>
#include <sstream>
#include <utility>

#include "support/file_read.h"
#include "support/text.h"

namespace quorva::proxy {

namespace {

// The size 17 must equal the number of pairs listed.
constexpr std::array<std::pair<std::string_view, std::string_view>, 17> kBuiltIn = {{
    {"css", "text/css"},        {"js", "text/javascript"},   {"mjs", "text/javascript"},
    {"json", "application/json"}, {"map", "application/json"}, {"html", "text/html"},
    {"htm", "text/html"},       {"txt", "text/plain"},       {"svg", "image/svg+xml"},
    {"png", "image/png"},       {"jpg", "image/jpeg"},       {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},       {"webp", "image/webp"},      {"ico", "image/vnd.microsoft.icon"},
    {"woff", "font/woff"},      {"woff2", "font/woff2"},
}};

// Far longer than any line of a real table.
constexpr std::size_t kMaxTableLine = 1 << 20;

}  // namespace

MediaTypes::MediaTypes(const std::filesystem::path& table) {
  for (const auto& [ext, type] : kBuiltIn) byExtension_.emplace(ext, type);
  // A missing or unreadable table leaves the built-in types.
  (void)support::forEachLine(table, kMaxTableLine, [this](std::string_view line) -> Result<> {
    // Everything after "#" is cut before the line is split into words.
    line = line.substr(0, line.find('#'));
    std::istringstream words{std::string(line)};
    std::string type, ext;
    // A blank or comment-only line is skipped; a type with no extensions adds nothing.
    if (!(words >> type)) return {};
    while (words >> ext) byExtension_[support::asciiLower(ext)] = type;
    return {};
  });
}

std::string MediaTypes::typeOf(std::string_view fileName) const {
  auto slash = fileName.rfind('/');
  // Only the last element is examined, so "a.b/README" has no dot and gets octet-stream.
  if (slash != std::string_view::npos) fileName.remove_prefix(slash + 1);
  auto dot = fileName.rfind('.');
  // "x.tar.gz" looks up "gz". A name ending in "." looks up "", which no table word can supply.
  if (dot == std::string_view::npos) return "application/octet-stream";
  auto found = byExtension_.find(support::asciiLower(fileName.substr(dot + 1)));
  return found == byExtension_.end() ? "application/octet-stream" : found->second;
}

}  // namespace quorva::proxy
