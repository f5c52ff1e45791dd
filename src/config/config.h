#pragma once
// The credentials file ~/.quorva/config.json and its environment overrides.

#include <filesystem>
#include <string>

#include "support/env.h"
#include "support/error.h"

namespace quorva::config {

// Fields in file key order: token, developer_id, email, name, active_store, api_url.
struct Config {
  std::string Token;
  std::string DeveloperID;
  std::string Email;
  std::string Name;
  std::string ActiveStore;
  std::string APIURL;

  bool IsAuthenticated() const { return !Token.empty(); }
  // APIURL, or the platform's built-in base URL when it is empty.
  std::string GetAPIURL() const;
};

// Where a load or save looks: the home directory (or why it is unknown) and the environment.
struct Location {
  Result<std::filesystem::path> home;
  EnvLookup getenv;
};

// Reads the file and applies QUORVA_TOKEN, QUORVA_STORE, QUORVA_API_URL.
// A missing file is an empty record, never an error.
Result<Config> Load(const Location& where);
// Writes the whole record (temporary file + rename; an existing file keeps its mode).
Result<> Save(const Config& config, const Location& where);
// Deletes the file; a missing file is success.
Result<> Clear(const Location& where);
Result<std::filesystem::path> configPath(const Location& where);
// QUORVA_TOKEN, QUORVA_STORE, QUORVA_API_URL replace their fields when set and not empty.
void applyEnvOverrides(Config& config, const EnvLookup& getenv);

}  // namespace quorva::config
