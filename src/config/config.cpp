#include "config/config.h"

#include <nlohmann/json.hpp>

#include "support/atomic_write.h"
#include "support/file_read.h"
#include "support/json_output.h"
#include "support/make_directories.h"
#include "support/os_error.h"

namespace quorva::config {

namespace {

using nlohmann::ordered_json;

constexpr auto kDirMode = std::filesystem::perms(0700);
constexpr auto kFileMode = std::filesystem::perms(0600);

// The file's keys, in the order they are written.
struct Field {
  const char* key;
  std::string Config::*member;
};
constexpr Field kFields[] = {
    {"token", &Config::Token},
    {"developer_id", &Config::DeveloperID},
    {"email", &Config::Email},
    {"name", &Config::Name},
    {"active_store", &Config::ActiveStore},
    {"api_url", &Config::APIURL},
};

// The decoder's own words, without the library's "[json.exception...] " tag.
std::string decoderMessage(const std::exception& e) {
  std::string text = e.what();
  if (text.starts_with("[json.exception.")) {
    if (auto end = text.find("] "); end != std::string::npos) text.erase(0, end + 2);
  }
  return text;
}

Result<Config> decode(const std::string& text) {
  ordered_json doc;
  try {
    doc = ordered_json::parse(text);
  } catch (const ordered_json::exception& e) {
    return fail(decoderMessage(e));
  }
  Config config;
  // A null document, like a null value, decodes to nothing.
  if (doc.is_null()) return config;
  if (!doc.is_object()) return fail(std::string("cannot decode ") + doc.type_name() + " into the credentials record");
  for (const Field& field : kFields) {
    auto it = doc.find(field.key);
    if (it == doc.end() || it->is_null()) continue;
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
    const std::string& value = config.*field.member;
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
  const std::pair<const char*, std::string Config::*> overrides[] = {
      {"QUORVA_TOKEN", &Config::Token},
      {"QUORVA_STORE", &Config::ActiveStore},
      {"QUORVA_API_URL", &Config::APIURL},
  };
  for (const auto& [name, member] : overrides) {
    if (auto value = getenv(name); value && !value->empty()) config.*member = *value;
  }
}

Result<Config> Load(const Location& where) {
  auto path = configPath(where);
  if (!path) return std::unexpected(path.error());

  Config config;
  auto text = support::readFile(*path);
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
  if (auto made = support::makeDirectories(path->parent_path(), kDirMode, support::Umask::ignore); !made) {
    return wrap("create config dir", made.error());
  }
  return support::writeFileAtomic(*path, encode(config), kFileMode);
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
