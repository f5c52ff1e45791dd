/*
 * Decides which local files belong to a theme upload, for a whole directory or for one path.
 * walkThemeFiles drives support::walkDir: the skip rule (usually skipIgnored over a Matcher)
 * prunes directories and drops files, a file must carry a theme extension, non-regular entries are
 * dropped, and each symbolic link is judged by where it leads, through one LinkTargets shared by
 * the whole walk. collectThemeFiles gathers what the walk visits, and judgeThemeFile applies the
 * same rules to one relative path without walking, also refusing any path that passes through a
 * linked directory.
 */
#include "ignore/theme_files.h"

#include <sys/stat.h>

#include <cstdlib>
#include <memory>

#include "support/text.h"
#include "support/quote.h"

namespace quorva::ignore {

namespace fs = std::filesystem;

namespace {

// "a/b/x.liquid" gives "x.liquid"; a path without '/' is returned whole.
std::string_view lastElement(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The canonical form of `path`, links resolved; nothing when it cannot be resolved.
std::optional<std::string> realPath(const fs::path& path) {
  // realpath with a null buffer allocates the result, which the unique_ptr frees with std::free.
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  if (!real) return std::nullopt;
  return std::string(real.get());
}

}  // namespace

// The extension runs from the last dot of the last element and compares case-insensitively, so
// "x.tar.gz" is judged by ".gz" and a name without a dot never counts.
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
  // Captures the matcher by reference: it must outlive every use of the returned rule.
  return [&matcher](std::string_view relPath, bool isDir) {
    return matcher.ShouldIgnore(relPath, isDir ? EntryKind::directory : EntryKind::file);
  };
}

namespace {

// Where the links of one theme directory lead, resolved on the first link
// met: most themes hold none.
class LinkTargets {
 public:
  explicit LinkTargets(const fs::path& themeDir) : themeDir_(themeDir) {}

  enum class Kind { unresolvable, outside, file, leftOut, special };
  struct Target {
    Kind kind;
    std::uint64_t size = 0;  // of a file
  };

  // A link passes only if what it leads to would pass itself: a link to
  // .git/config, say, would otherwise carry it into the upload.
  Target judge(const fs::path& link, const SkipRule& skip) {
    // Resolved once per instance; when the theme directory itself cannot be resolved its path is
    // used as given. The trailing '/' keeps a sibling such as "/t/theme2" from counting as inside
    // "/t/theme".
    if (!insidePrefix_) {
      insidePrefix_ = realPath(themeDir_).value_or(themeDir_.string());
      if (!insidePrefix_->ends_with('/')) *insidePrefix_ += '/';
    }
    auto target = realPath(link);
    if (!target) return {Kind::unresolvable};
    if (!target->starts_with(*insidePrefix_)) return {Kind::outside};
    const std::string targetRel = target->substr(insidePrefix_->size());
    // The target is judged as a file at its own relative path, by the skip rule and by extension.
    if ((skip && skip(targetRel, false)) || !isThemeFile(targetRel)) return {Kind::leftOut};
    struct stat st;
    // stat follows links, but the target is already resolved; a directory is left out and a FIFO
    // or device is special.
    if (::stat(target->c_str(), &st) != 0) return {Kind::leftOut};
    if (S_ISDIR(st.st_mode)) return {Kind::leftOut};
    if (!S_ISREG(st.st_mode)) return {Kind::special};
    // The target's size, which the walk uses in place of the link's own.
    return {Kind::file, static_cast<std::uint64_t>(st.st_size)};
  }

 private:
  const fs::path& themeDir_;
  std::optional<std::string> insidePrefix_;
};

}  // namespace

ThemeFileVerdict judgeThemeFile(const fs::path& themeDir, std::string_view relPath, const SkipRule& skip) {
  struct stat st;
  // For "a/b/x" this checks "a" then "a/b": either may be skipped or be a link.
  for (std::size_t slash = relPath.find('/'); slash != std::string_view::npos; slash = relPath.find('/', slash + 1)) {
    const std::string_view dir = relPath.substr(0, slash);
    if (skip && skip(dir, true)) return ThemeFileVerdict::leftOut;
    // The walk never enters a linked directory, wherever it leads.
    if (::lstat((themeDir / fs::path(std::string(dir))).c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      return ThemeFileVerdict::leftOut;
    }
  }
  if ((skip && skip(relPath, false)) || !isThemeFile(relPath)) return ThemeFileVerdict::leftOut;
  const fs::path path = themeDir / fs::path(std::string(relPath));
  // A path that lstat cannot examine, such as one that no longer exists, is still judged a theme
  // file.
  if (::lstat(path.c_str(), &st) != 0) return ThemeFileVerdict::themeFile;
  if (S_ISREG(st.st_mode)) return ThemeFileVerdict::themeFile;
  if (S_ISDIR(st.st_mode)) return ThemeFileVerdict::leftOut;
  if (!S_ISLNK(st.st_mode)) return ThemeFileVerdict::special;
  LinkTargets links(themeDir);
  switch (links.judge(path, skip).kind) {
    case LinkTargets::Kind::unresolvable:
    // A link that cannot be resolved counts as a theme file, as the walk passes it on.
    case LinkTargets::Kind::file: return ThemeFileVerdict::themeFile;
    case LinkTargets::Kind::outside: return ThemeFileVerdict::outsideLink;
    case LinkTargets::Kind::leftOut: return ThemeFileVerdict::leftOut;
    case LinkTargets::Kind::special: return ThemeFileVerdict::special;
  }
  return ThemeFileVerdict::leftOut;
}

Result<> walkThemeFiles(const fs::path& themeDir, const ThemeFileWalk& rules,
                        const std::function<support::WalkAction(const LocalThemeFile&)>& visit) {
  LinkTargets links(themeDir);

  auto onEntry = [&](const support::WalkEntry& e) -> support::WalkAction {
    // The root has an empty relPath; the skip rule sees it as ".".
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
      const LinkTargets::Target target = links.judge(e.path, rules.skip);
      switch (target.kind) {
        case LinkTargets::Kind::unresolvable: break;  // passed on as it is
        case LinkTargets::Kind::outside:
          if (rules.onOutsideLink) rules.onOutsideLink(e.relPath);
          return support::WalkAction::next;
        case LinkTargets::Kind::leftOut:
        case LinkTargets::Kind::special: return support::WalkAction::next;
        case LinkTargets::Kind::file: file.size = target.size; break;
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
  // Files visited before a walk error stay in the list beside the error.
  if (!walked) out.error = walked.error();
  return out;
}

std::string outsideLinkWarning(std::string_view relPath) {
  return "⚠ Skipping " + support::terminalText(relPath) + ": it links outside the theme directory";
}

}  // namespace quorva::ignore
