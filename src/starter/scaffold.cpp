#include "starter/scaffold.h"

#include <nlohmann/json.hpp>

#include "starter/scaffold_texts.h"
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

}  // namespace

FileTable scaffoldFiles(std::string_view themeName) {
  FileTable files;
  for (const auto& file : detail::markupFiles()) files.emplace(file.path, file.content);
  for (const auto& file : detail::dataFiles()) files.emplace(file.path, file.content);

  const std::string commentName = commentSafe(themeName);
  files.emplace("theme.json", themeManifest(themeName));
  files.emplace("assets/css/theme.css", "/* " + commentName + " — Quorva Theme */\n" +
                                            std::string(detail::stylesheetBody()));
  files.emplace("assets/js/theme.js", "// " + commentName + " — Quorva Theme\n" +
                                          std::string(detail::scriptBody()));
  return files;
}

}  // namespace quorva::starter
