#pragma once
// The fixed texts of the built-in starter theme, split by kind so each file
// stays readable. scaffoldFiles() assembles them and adds the three texts
// that carry the theme's name.

#include <span>
#include <string_view>

namespace quorva::starter::detail {

struct FixedFile {
  std::string_view path;
  std::string_view content;
};

// Layout, page templates, sections and snippets.
std::span<const FixedFile> markupFiles();
// Section layouts, settings, locale, ignore file and project template.
std::span<const FixedFile> dataFiles();

// The stylesheet and script without their first (name) line.
std::string_view stylesheetBody();
std::string_view scriptBody();

}  // namespace quorva::starter::detail
