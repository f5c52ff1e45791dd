#pragma once
// The one way the tool collects the local files of a theme (push, the initial
// sync of `theme dev`, the packager, the checker): a depth-first walk in byte
// order of names that never enters a linked directory, the ignore rules, the
// theme file extensions, and the link rule: a symbolic link whose target lies
// outside the theme directory is never collected, so a cloned theme cannot
// carry a file such as the user's credentials out with it.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ignore/ignore.h"
#include "support/error.h"
#include "support/walk.h"

namespace quorva::ignore {

inline constexpr std::string_view kThemeFileExtensions[] = {".liquid", ".json", ".css", ".js",   ".svg",  ".png",
                                                            ".jpg",    ".jpeg", ".gif", ".webp", ".woff", ".woff2"};

// True when the last element of `path` has a theme file extension: its text
// from the last "." on, compared after ASCII lower-casing.
bool isThemeFile(std::string_view path);

struct LocalThemeFile {
  std::filesystem::path path;  // the theme directory joined with relPath
  std::string relPath;         // relative to the theme directory, "/"-separated
  bool isLink = false;         // a symbolic link to a file inside the theme, or one that cannot be resolved
  std::uint64_t size = 0;      // of the file, or of the link's target; 0 when it cannot be resolved
};

// Which entries a collector leaves out. `relPath` is "." for the theme root.
// For a directory, true leaves it out with everything below it.
using SkipRule = std::function<bool(std::string_view relPath, bool isDir)>;

// The ignore rules of `matcher` as a skip rule (push, sync, packager).
SkipRule skipIgnored(const Matcher& matcher);

struct ThemeFileWalk {
  SkipRule skip;
  // Told of each link that is left out because its target lies outside the
  // theme directory (its relPath), so the command can warn once per link.
  std::function<void(const std::string& relPath)> onOutsideLink;
  // Entries that cannot be read; without one the walk fails with the error.
  support::WalkErrorHandler onError;
};

// Visits the theme files of `themeDir` in walk order. Sockets, FIFOs and
// devices are not theme files, nor is a link to a directory or to one of
// them; a link that cannot be resolved (dangling, a loop) is passed on as a
// link, for the caller to fail on or pass over. A `themeDir` that is not a
// directory has no theme files; one that does not exist fails the walk.
Result<> walkThemeFiles(const std::filesystem::path& themeDir, const ThemeFileWalk& rules,
                        const std::function<support::WalkAction(const LocalThemeFile&)>& visit);

struct ThemeFileList {
  std::vector<LocalThemeFile> files;  // in walk order
  std::optional<Error> error;         // the walk error that ended the walk early, if any
};

// Every theme file of `themeDir` that `matcher` does not ignore, in walk
// order. A walk error ends the collection; the files found before it stay.
ThemeFileList collectThemeFiles(const std::filesystem::path& themeDir, const Matcher& matcher,
                                const std::function<void(const std::string& relPath)>& onOutsideLink);

// What the collection would make of one entry, judged alone (a file that
// changed while `theme dev` runs, say) by the same rules as walkThemeFiles.
enum class ThemeFileVerdict {
  themeFile,    // collected; also an entry that is gone or cannot be resolved, for the reading to report
  leftOut,      // ignored, not a theme file, a directory, or a link to one of those
  outsideLink,  // a link whose target lies outside the theme directory
  special,      // a FIFO, socket or device, or a link to one: never opened, as opening may block
};

// `relPath` is relative to `themeDir`, "/"-separated. The directories on the
// way to it are judged by `skip` as well, as a walk would have met them first.
// Never opens the entry.
ThemeFileVerdict judgeThemeFile(const std::filesystem::path& themeDir, std::string_view relPath, const SkipRule& skip);

// The warning a command prints on standard error for a link left out.
std::string outsideLinkWarning(std::string_view relPath);

}  // namespace quorva::ignore
