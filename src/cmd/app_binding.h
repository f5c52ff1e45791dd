#pragma once
// The app binding: .quorva/app.json ties a project directory to one app on
// the platform. And the two conversions between the manifest and the
// platform's app records.

#include <filesystem>
#include <optional>
#include <string>

#include "api/records.h"
#include "config/config.h"
#include "manifest/manifest.h"
#include "support/error.h"

namespace quorva::cmd {

// Only AppID is used when reading; Handle and Host are there for the developer.
struct projectBinding {
  std::string AppID{};
  std::string Handle{};
  std::string Host{};  // the API base URL in force when written; empty when the credentials could not be loaded
};

// dir/.quorva/app.json
std::filesystem::path bindingPath(const std::filesystem::path& dir);

// The nearest binding at or above `dir` (absolute); none when there is no
// readable file up to the root. A file that is found but is not a JSON object
// of the right shape fails with "parse <full path>: <reason>"; the search
// does not go on above it.
Result<std::optional<projectBinding>> loadProjectBinding(const std::filesystem::path& dir);

// Writes dir/.quorva/app.json for `app` (the directory made 0755 as needed; the
// file replaced atomically). The host comes from the credentials at `where`.
Result<> saveProjectBinding(const std::filesystem::path& dir, const api::DeveloperApp& app,
                            const config::Location& where);

// Field-by-field copies, values untouched; absent tables give empty lists.
api::DeveloperAppMutation manifestToMutation(const manifest::Manifest& m);
// The platform's id, status and client credentials have no place in a manifest.
manifest::Manifest developerAppToManifest(const api::DeveloperApp& app);

}  // namespace quorva::cmd
