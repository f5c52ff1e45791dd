#include "proxy/media_types.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <sstream>
#include <utility>

namespace quorva::proxy {

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 17> kBuiltIn = {{
    {"css", "text/css"},        {"js", "text/javascript"},   {"mjs", "text/javascript"},
    {"json", "application/json"}, {"map", "application/json"}, {"html", "text/html"},
    {"htm", "text/html"},       {"txt", "text/plain"},       {"svg", "image/svg+xml"},
    {"png", "image/png"},       {"jpg", "image/jpeg"},       {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},       {"webp", "image/webp"},      {"ico", "image/vnd.microsoft.icon"},
    {"woff", "font/woff"},      {"woff2", "font/woff2"},
}};

std::string lower(std::string_view s) {
  std::string out(s);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return out;
}

}  // namespace

MediaTypes::MediaTypes(const std::filesystem::path& table) {
  for (const auto& [ext, type] : kBuiltIn) byExtension_.emplace(ext, type);
  std::ifstream in(table);
  std::string line;
  while (std::getline(in, line)) {
    if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::string type, ext;
    if (!(words >> type)) continue;
    while (words >> ext) byExtension_[lower(ext)] = type;
  }
}

std::string MediaTypes::typeOf(std::string_view fileName) const {
  auto slash = fileName.rfind('/');
  if (slash != std::string_view::npos) fileName.remove_prefix(slash + 1);
  auto dot = fileName.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  auto found = byExtension_.find(lower(fileName.substr(dot + 1)));
  return found == byExtension_.end() ? "application/octet-stream" : found->second;
}

}  // namespace quorva::proxy
