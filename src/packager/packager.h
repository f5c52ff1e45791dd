#pragma once
// Builds the ZIP archive a developer uploads for marketplace submission:
// every theme file of a directory that neither the ignore rules nor the
// packager's own exclusions leave out. It checks nothing about the content.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "ignore/ignore.h"
#include "support/error.h"

namespace quorva::packager {

// The theme's identity, for naming the archive.
struct Info {
  std::string Name;     // cleaned "name" of theme.json, else the directory's own name
  std::string Version;  // "version" of theme.json, else "0.0.0"
};

// File names that are never packed, tried in this order.
inline constexpr std::string_view kExcludePatterns[] = {"*.md", "*.txt", "LICENSE", "*.zip"};

// Reads theme.json of `themeDir`; never fails: anything unusable in it leaves
// the defaults in place.
Info ReadThemeInfo(const std::filesystem::path& themeDir);

// Lower-cases `name`, turns spaces into "-", keeps only a-z, 0-9 and "-",
// and trims leading and trailing "-".
std::string sanitizeName(std::string_view name);

struct PackageResult {
  std::string archivePath;  // as given, or the default name relative to the working directory
  int fileCount = 0;
};

// Packs the theme files of `themeDir` into a new archive at `outputPath`, or
// at "{name}-{version}.zip" when it is empty; a relative path is taken
// against `workDir` (the command's working directory: nothing here reads the
// process's). Replaces an existing file. On failure the partial archive is
// deleted and the error of the step that failed returned unchanged, except
// "create zip: ..." when the archive cannot be created.
// A link whose target lies outside the theme is left out, and named to
// `onOutsideLink`.
using OutsideLinkHandler = std::function<void(const std::string& relPath)>;
Result<PackageResult> Package(const std::filesystem::path& themeDir, const std::string& outputPath,
                              const ignore::Matcher& matcher, const std::filesystem::path& workDir,
                              const OutsideLinkHandler& onOutsideLink = {});

// Deletes an archive that must not stay (one over the size limit). Only a
// regular file is deleted; a link is resolved to the file it names.
void deleteArchive(const std::filesystem::path& path);

}  // namespace quorva::packager
