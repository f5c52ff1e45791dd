#include "cmd/theme_dir.h"

#include <ostream>

namespace quorva::cmd {

std::filesystem::path themeDirectory(const std::filesystem::path& cwd, const std::string& path) {
  std::filesystem::path p = (cwd / (path.empty() ? "." : path)).lexically_normal();
  if (p.has_relative_path() && p.filename().empty()) p = p.parent_path();
  return p;
}

void printFinding(std::ostream& out, std::string_view sign, const checker::Result& finding) {
  out << "  " << sign << " " << finding.Message;
  if (!finding.File.empty()) out << " (" << finding.File << ")";
  out << "\n";
}

}  // namespace quorva::cmd
