#include "starter/scaffold.h"

#include <nlohmann/json.hpp>

#include "starter/theme_files.h"
#include "support/json_output.h"

namespace quorva::starter {
namespace {

std::string themeManifest(std::string_view themeName) {
  nlohmann::ordered_json manifest;
  manifest["name"] = std::string(themeName);
  manifest["version"] = "1.0.0";
  manifest["description"] = "A clean, section-based starter theme for Quorva.";
  manifest["author"] = "";
  manifest["documentation_url"] = "";
  manifest["support_url"] = "";
  return support::toIndentedJSON(manifest) + "\n";
}

// The name goes into a one-line comment; a line break or a comment terminator
// in it would otherwise end the comment and turn the rest into code.
std::string commentSafe(std::string_view themeName) {
  std::string out;
  out.reserve(themeName.size());
  for (std::size_t i = 0; i < themeName.size(); ++i) {
    const char c = themeName[i];
    if (c == '\n' || c == '\r') {
      out += ' ';
    } else if (c == '\xE2' && i + 2 < themeName.size() && themeName[i + 1] == '\x80' &&
               (themeName[i + 2] == '\xA8' || themeName[i + 2] == '\xA9')) {
      out += ' ';  // U+2028 and U+2029 end a line in JavaScript
      i += 2;
    } else if (c == '*' && i + 1 < themeName.size() && themeName[i + 1] == '/') {
      out += "* ";
    } else {
      out += c;
    }
  }
  return out;
}

// The text after the first line: the tree's own name line is replaced by the theme's.
std::string_view afterFirstLine(std::string_view text) {
  const std::size_t newline = text.find('\n');
  return newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
}

std::string_view embedded(std::string_view path) {
  for (const auto& file : detail::starterThemeFiles()) {
    if (file.path == path) return file.content;
  }
  return {};
}

}  // namespace

std::string_view projectTemplate() { return embedded("quorva.toml"); }

FileTable scaffoldFiles(std::string_view themeName) {
  const std::string commentName = commentSafe(themeName);
  FileTable files;
  for (const auto& file : detail::starterThemeFiles()) {
    if (file.path == "theme.json") {
      files.emplace(file.path, themeManifest(themeName));
    } else if (file.path == "assets/css/theme.css") {
      files.emplace(file.path, "/* " + commentName + " — Quorva Theme */\n" + std::string(afterFirstLine(file.content)));
    } else if (file.path == "assets/js/theme.js") {
      files.emplace(file.path, "// " + commentName + " — Quorva Theme\n" + std::string(afterFirstLine(file.content)));
    } else {
      files.emplace(file.path, file.content);
    }
  }
  return files;
}

}  // namespace quorva::starter
