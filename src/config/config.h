#pragma once
// The credentials file ~/.quorva/config.json and its environment overrides.

#include <filesystem>
#include <optional>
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

  // A secret an environment variable put in place of the file's value on load. A save writes
  // the file's value back while the field still holds the environment's, so a token handed to
  // one run (a CI secret, say) never lands in the file.
  struct FromEnvironment {
    std::string value;  // the environment's
    std::string file;   // what the file held; empty when nothing
  };
  std::optional<FromEnvironment> tokenFromEnvironment;
  std::optional<FromEnvironment> apiURLFromEnvironment;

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
// Writes the record (temporary file + rename), leaving the directory at 0700 and the file at
// 0600 whatever they were; a field still holding an environment secret is saved as the file had it.
Result<> Save(const Config& config, const Location& where);
// Deletes the file; a missing file is success.
Result<> Clear(const Location& where);
Result<std::filesystem::path> configPath(const Location& where);
// QUORVA_TOKEN, QUORVA_STORE, QUORVA_API_URL replace their fields when set and not empty;
// the token and URL note what they replaced.
void applyEnvOverrides(Config& config, const EnvLookup& getenv);

}  // namespace quorva::config
