/*
 * Helpers for the theme commands: where the theme directory is, how one finding prints, and a
 * warner that reports each outside link only once.
 */
#include "cmd/theme_dir.h"

#include <memory>
#include <ostream>
#include <set>

#include "ignore/theme_files.h"

namespace quorva::cmd {

std::filesystem::path themeDirectory(const std::filesystem::path& cwd, const std::string& path) {
  std::filesystem::path p = (cwd / (path.empty() ? "." : path)).lexically_normal();
  // Normalizing "/w/themes/x/" keeps its trailing separator, so filename() is empty and
  // parent_path() gives "/w/themes/x". A bare root has no relative path and is kept as it is.
  if (p.has_relative_path() && p.filename().empty()) p = p.parent_path();
  return p;
}

void printFinding(std::ostream& out, std::string_view sign, const checker::Result& finding) {
  out << "  " << sign << " " << finding.Message;
  if (!finding.File.empty()) out << " (" << finding.File << ")";
  out << "\n";
}

std::function<void(const std::string& relPath)> outsideLinkWarner(std::ostream& err) {
  // Held by shared_ptr so that every copy of the returned function shares one set of links already
  // warned about.
  auto warned = std::make_shared<std::set<std::string>>();
  return [&err, warned](const std::string& relPath) {
    if (warned->insert(relPath).second) err << ignore::outsideLinkWarning(relPath) << "\n";
  };
}

}  // namespace quorva::cmd
