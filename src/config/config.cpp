#include "config/config.h"

#include <sys/stat.h>

#include <cerrno>

#include <nlohmann/json.hpp>

#include "support/atomic_write.h"
#include "support/file_read.h"
#include "support/json_input.h"
#include "support/json_output.h"
#include "support/make_directories.h"
#include "support/os_error.h"

namespace quorva::config {

namespace {

using nlohmann::ordered_json;

constexpr auto kDirMode = std::filesystem::perms(0700);
constexpr auto kFileMode = std::filesystem::perms(0600);

// The file's keys, in the order they are written, with the environment variable that overrides
// each; the order is also the order the variables are applied in.
struct Field {
  const char* key;
  std::string Config::*member;
  const char* variable = nullptr;
  // Where a secret from the environment notes the file's value; null for values that may be saved.
  std::optional<Config::FromEnvironment> Config::*fromEnvironment = nullptr;
};
constexpr Field kFields[] = {
    {"token", &Config::Token, "QUORVA_TOKEN", &Config::tokenFromEnvironment},
    {"developer_id", &Config::DeveloperID},
    {"email", &Config::Email},
    {"name", &Config::Name},
    {"active_store", &Config::ActiveStore, "QUORVA_STORE"},
    {"api_url", &Config::APIURL, "QUORVA_API_URL", &Config::apiURLFromEnvironment},
};

// The value a save writes: the file's own while the field still holds the environment's secret.
const std::string& savedValue(const Config& config, const Field& field) {
  const std::string& value = config.*field.member;
  if (field.fromEnvironment == nullptr) return value;
  const auto& replaced = config.*field.fromEnvironment;
  return replaced && replaced->value == value ? replaced->file : value;
}

Result<Config> decode(const std::string& text) {
  auto doc = support::parseJSON(text);
  if (!doc) return std::unexpected(doc.error());
  Config config;
  // A null document, like a null value, decodes to nothing.
  if (doc->is_null()) return config;
  if (!doc->is_object()) return fail(std::string("cannot decode ") + doc->type_name() + " into the credentials record");
  for (const Field& field : kFields) {
    auto it = doc->find(field.key);
    if (it == doc->end() || it->is_null()) continue;
    if (!it->is_string()) {
      return fail(std::string("cannot decode ") + it->type_name() + " into field \"" + field.key + "\" of type string");
    }
    config.*field.member = it->get<std::string>();
  }
  return config;
}

std::string encode(const Config& config) {
  ordered_json doc = ordered_json::object();
  for (const Field& field : kFields) {
    const std::string& value = savedValue(config, field);
    if (!value.empty()) doc[field.key] = value;
  }
  return support::toIndentedJSON(doc);
}

}  // namespace

std::string Config::GetAPIURL() const { return APIURL.empty() ? std::string(QUORVA_API_BASE_URL) : APIURL; }

Result<std::filesystem::path> configPath(const Location& where) {
  if (!where.home) return wrap("cannot determine home directory", where.home.error());
  return *where.home / ".quorva" / "config.json";
}

void applyEnvOverrides(Config& config, const EnvLookup& getenv) {
  if (!getenv) return;
  for (const Field& field : kFields) {
    if (field.variable == nullptr) continue;
    auto value = getenv(field.variable);
    if (!value || value->empty()) continue;
    if (field.fromEnvironment != nullptr) {
      auto& replaced = config.*field.fromEnvironment;
      // Applied twice, the file's value is still the one noted first.
      replaced = Config::FromEnvironment{*value, replaced ? replaced->file : config.*field.member};
    }
    config.*field.member = *value;
  }
}

// A credentials file is a few hundred bytes.
constexpr std::size_t kMaxConfigBytes = 1u << 20;

Result<Config> Load(const Location& where) {
  auto path = configPath(where);
  if (!path) return std::unexpected(path.error());

  Config config;
  // Every gated command reads it: a FIFO or device in its place must fail, not hang.
  auto text = support::readRegularFile(*path, kMaxConfigBytes);
  if (text) {
    auto decoded = decode(*text);
    if (!decoded) return wrap("parse config", decoded.error());
    config = std::move(*decoded);
  } else if (text.error().kind != ErrorKind::notFound) {
    return wrap("read config", text.error());
  }
  applyEnvOverrides(config, where.getenv);
  return config;
}

Result<> Save(const Config& config, const Location& where) {
  auto path = configPath(where);
  if (!path) return std::unexpected(path.error());
  const std::filesystem::path dir = path->parent_path();
  if (auto made = support::makeDirectories(dir, kDirMode, support::Umask::ignore); !made) return wrap("create config dir", made.error());
  // A directory that existed with wider modes is narrowed too: it holds a token. One that is
  // someone else's cannot be, and a save there fails rather than leave the token exposed.
  const auto dirBits = static_cast<mode_t>(kDirMode);
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0 || (st.st_mode & 07777) != dirBits) {
    if (::chmod(dir.c_str(), dirBits) != 0) return wrap("create config dir", support::osError("chmod", dir, errno));
  }
  return support::writeFileAtomic(*path, encode(config), kFileMode, support::ExistingMode::replace);
}

Result<> Clear(const Location& where) {
  auto path = configPath(where);
  if (!path) return std::unexpected(path.error());
  std::error_code ec;
  std::filesystem::remove(*path, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) return std::unexpected(support::osError("remove", *path, ec));
  return {};
}

}  // namespace quorva::config
