#include "ignore/theme_files.h"

#include <sys/stat.h>

#include <cstdlib>
#include <memory>

#include "support/text.h"
#include "support/quote.h"

namespace quorva::ignore {

namespace fs = std::filesystem;

namespace {

std::string_view lastElement(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The canonical form of `path`, links resolved; nothing when it cannot be resolved.
std::optional<std::string> realPath(const fs::path& path) {
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  if (!real) return std::nullopt;
  return std::string(real.get());
}

}  // namespace

bool isThemeFile(std::string_view path) {
  const std::string_view name = lastElement(path);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  for (std::string_view known : kThemeFileExtensions) {
    if (support::equalsIgnoreCase(name.substr(dot), known)) return true;
  }
  return false;
}

SkipRule skipIgnored(const Matcher& matcher) {
  return [&matcher](std::string_view relPath, bool) { return matcher.ShouldIgnore(relPath); };
}

Result<> walkThemeFiles(const fs::path& themeDir, const ThemeFileWalk& rules,
                        const std::function<support::WalkAction(const LocalThemeFile&)>& visit) {
  // Resolved on the first link met: most themes hold none.
  std::optional<std::string> insidePrefix;
  auto resolveInside = [&](const fs::path& link) -> std::optional<std::string> {
    if (!insidePrefix) {
      insidePrefix = realPath(themeDir).value_or(themeDir.string());
      if (!insidePrefix->ends_with('/')) *insidePrefix += '/';
    }
    auto target = realPath(link);
    if (!target) return std::string();  // unresolvable: passed on as it is
    if (!target->starts_with(*insidePrefix)) return std::nullopt;
    return target;
  };

  auto onEntry = [&](const support::WalkEntry& e) -> support::WalkAction {
    const bool root = e.relPath.empty();
    const std::string rel = root ? "." : e.relPath;
    if (e.isDir) {
      return rules.skip && rules.skip(rel, true) ? support::WalkAction::skipDir : support::WalkAction::next;
    }
    if (root) return support::WalkAction::stop;  // a file given as the theme directory
    if (rules.skip && rules.skip(rel, false)) return support::WalkAction::next;
    if (!isThemeFile(rel)) return support::WalkAction::next;

    LocalThemeFile file{e.path, e.relPath, e.isSymlink, e.size};
    if (e.isSymlink) {
      auto target = resolveInside(e.path);
      if (!target) {
        if (rules.onOutsideLink) rules.onOutsideLink(e.relPath);
        return support::WalkAction::next;
      }
      if (!target->empty()) {
        // What the link leads to must pass the same tests as the link: a link
        // to .git/config, say, would otherwise carry it into the upload.
        const std::string targetRel = target->substr(insidePrefix->size());
        if ((rules.skip && rules.skip(targetRel, false)) || !isThemeFile(targetRel)) return support::WalkAction::next;
        struct stat st;
        if (::stat(target->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return support::WalkAction::next;
        file.size = static_cast<std::uint64_t>(st.st_size);
      }
    } else if (!e.isRegular) {
      return support::WalkAction::next;
    }
    return visit(file);
  };
  return support::walkDir(themeDir, onEntry, rules.onError);
}

ThemeFileList collectThemeFiles(const fs::path& themeDir, const Matcher& matcher,
                                const std::function<void(const std::string& relPath)>& onOutsideLink) {
  ThemeFileList out;
  ThemeFileWalk rules{skipIgnored(matcher), onOutsideLink, {}};
  auto walked = walkThemeFiles(themeDir, rules, [&](const LocalThemeFile& file) {
    out.files.push_back(file);
    return support::WalkAction::next;
  });
  if (!walked) out.error = walked.error();
  return out;
}

std::string outsideLinkWarning(std::string_view relPath) {
  return "⚠ Skipping " + support::terminalText(relPath) + ": it links outside the theme directory";
}

}  // namespace quorva::ignore
