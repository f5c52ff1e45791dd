#include "api/records_json.h"

#include <fmt/format.h>

#include <limits>

#include "api/raw_member.h"

namespace quorva::api {

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

const char* typeName(const json& value) {
  switch (value.type()) {
    case json::value_t::null: return "null";
    case json::value_t::object: return "object";
    case json::value_t::array: return "array";
    case json::value_t::string: return "string";
    case json::value_t::boolean: return "boolean";
    case json::value_t::binary: return "binary";
    case json::value_t::discarded: return "nothing";
    default: return "number";
  }
}

std::unexpected<Error> mismatch(std::string_view key, std::string_view want, const json& got) {
  return fail(fmt::format("cannot decode {} into \"{}\" (want {})", typeName(got), key, want));
}

// A record decodes from an object; null leaves it empty.
Result<> expectObject(const json& value, std::string_view what) {
  if (value.is_object() || value.is_null()) return {};
  return fail(fmt::format("cannot decode {} into {}", typeName(value), what));
}

const json* member(const json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

Result<> text(const json& object, std::string_view key, std::string& out) {
  const json* m = member(object, key);
  if (!m) return {};
  if (!m->is_string()) return mismatch(key, "a string", *m);
  out = m->get<std::string>();
  return {};
}

Result<> nullableText(const json& object, std::string_view key, std::optional<std::string>& out) {
  out.reset();
  const json* m = member(object, key);
  if (!m) return {};
  if (!m->is_string()) return mismatch(key, "a string", *m);
  out = m->get<std::string>();
  return {};
}

Result<> integer(const json& object, std::string_view key, std::int64_t& out) {
  const json* m = member(object, key);
  if (!m) return {};
  if (m->is_number_integer() && !m->is_number_unsigned()) {
    out = m->get<std::int64_t>();
    return {};
  }
  if (m->is_number_unsigned()) {
    auto u = m->get<std::uint64_t>();
    if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      out = static_cast<std::int64_t>(u);
      return {};
    }
  }
  return mismatch(key, "a 64-bit integer", *m);
}

Result<> textList(const json& object, std::string_view key, std::vector<std::string>& out) {
  out.clear();
  const json* m = member(object, key);
  if (!m) return {};
  if (!m->is_array()) return mismatch(key, "an array of strings", *m);
  for (const auto& item : *m) {
    if (item.is_null()) {
      out.emplace_back();
      continue;
    }
    if (!item.is_string()) return mismatch(key, "an array of strings", item);
    out.push_back(item.get<std::string>());
  }
  return {};
}

template <class T>
Result<> recordList(const json& object, std::string_view key, std::vector<T>& out) {
  out.clear();
  const json* m = member(object, key);
  if (!m) return {};
  if (!m->is_array()) return mismatch(key, "an array", *m);
  for (const auto& item : *m) {
    T record{};
    if (auto r = fromJSON(item, record); !r) return r;
    out.push_back(std::move(record));
  }
  return {};
}

template <class T>
Result<> record(const json& object, std::string_view key, T& out) {
  const json* m = member(object, key);
  if (!m) return {};
  return fromJSON(*m, out);
}

// Runs decoding steps in order and stops at the first failure.
template <class... Steps>
Result<> all(Steps&&... steps) {
  Result<> result;
  ((result ? (result = steps(), 0) : 0), ...);
  return result;
}

void putOptional(ordered_json& out, const char* key, const std::string& value) {
  if (!value.empty()) out[key] = value;
}

void putOptional(ordered_json& out, const char* key, const std::vector<std::string>& values) {
  if (!values.empty()) out[key] = values;
}

template <class T>
void putOptionalList(ordered_json& out, const char* key, const std::vector<T>& values) {
  if (values.empty()) return;
  ordered_json list = ordered_json::array();
  for (const auto& v : values) list.push_back(toJSON(v));
  out[key] = std::move(list);
}

// The members an app and its mutation share, after "name" and "handle".
template <class App>
void putAppDetails(ordered_json& out, const App& app) {
  putOptional(out, "tagline", app.Tagline);
  putOptional(out, "description", app.Description);
  putOptional(out, "app_url", app.AppURL);
  putOptional(out, "embedded_url", app.EmbeddedURL);
  putOptional(out, "support_url", app.SupportURL);
  putOptional(out, "privacy_url", app.PrivacyURL);
  putOptional(out, "icon_url", app.IconURL);
  putOptional(out, "distribution", app.Distribution);
}

template <class App>
void putAppLists(ordered_json& out, const App& app) {
  putOptional(out, "redirect_urls", app.RedirectURLs);
  putOptional(out, "allowed_origins", app.AllowedOrigins);
  putOptional(out, "requested_scopes", app.RequestedScopes);
  putOptionalList(out, "webhook_subscriptions", app.WebhookSubscriptions);
  putOptionalList(out, "extensions", app.Extensions);
}

// nlohmann's messages start with "[json.exception.parse_error.101] "; users need only the rest.
std::string withoutExceptionTag(std::string message) {
  if (message.starts_with("[json.exception.")) {
    if (auto end = message.find("] "); end != std::string::npos) message.erase(0, end + 2);
  }
  return message;
}

bool blank(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

}  // namespace

ordered_json toJSON(const DevStore& store) {
  ordered_json out;
  out["id"] = store.ID;
  out["name"] = store.Name;
  out["subdomain"] = store.Subdomain;
  out["store_type"] = store.StoreType;
  out["plan_override"] = store.PlanOverride;
  out["status"] = store.Status;
  out["store_url"] = store.StoreURL;
  out["tenant_id"] = store.TenantID;
  out["linked_theme_id"] = store.LinkedTheme ? ordered_json(*store.LinkedTheme) : ordered_json(nullptr);
  return out;
}

ordered_json toJSON(const StoreTheme& theme) {
  ordered_json out;
  out["id"] = theme.ID;
  out["name"] = theme.Name;
  out["role"] = theme.Role;
  out["version"] = theme.Version;
  out["source_type"] = theme.SourceType;
  out["status"] = theme.Status;
  if (theme.PublishedAt) out["published_at"] = *theme.PublishedAt;
  out["created_at"] = theme.CreatedAt;
  out["updated_at"] = theme.UpdatedAt;
  return out;
}

ordered_json toJSON(const StoreThemeDetail& detail) {
  ordered_json out;
  // ordered_json keeps the platform's key order inside the theme object.
  out["theme"] = detail.ThemeRaw.empty() ? ordered_json(nullptr)
                                         : ordered_json::parse(detail.ThemeRaw, nullptr, false);
  if (out["theme"].is_discarded()) out["theme"] = nullptr;
  out["role"] = detail.Role;
  return out;
}

ordered_json toJSON(const ThemeFile& file) {
  ordered_json out;
  out["key"] = file.Key;
  out["path"] = file.Path;
  out["size"] = file.Size;
  return out;
}

ordered_json toJSON(const DeveloperAppWebhook& webhook) {
  ordered_json out;
  out["topic"] = webhook.Topic;
  out["callback_url"] = webhook.CallbackURL;
  return out;
}

ordered_json toJSON(const DeveloperAppExtension& extension) {
  ordered_json out;
  out["type"] = extension.Type;
  putOptional(out, "name", extension.Name);
  putOptional(out, "handle", extension.Handle);
  putOptional(out, "target_url", extension.TargetURL);
  putOptional(out, "icon", extension.Icon);
  return out;
}

ordered_json toJSON(const DeveloperApp& app) {
  ordered_json out;
  out["id"] = app.ID;
  out["name"] = app.Name;
  out["handle"] = app.Handle;
  putAppDetails(out, app);
  putOptional(out, "status", app.Status);
  putOptional(out, "client_id", app.ClientID);
  putOptional(out, "client_secret", app.ClientSecret);
  putAppLists(out, app);
  return out;
}

ordered_json toJSON(const DeveloperAppMutation& mutation) {
  ordered_json out;
  out["name"] = mutation.Name;
  out["handle"] = mutation.Handle;
  putAppDetails(out, mutation);
  putAppLists(out, mutation);
  return out;
}

// An update must say what it empties: left out, a member keeps its value on the platform.
ordered_json toUpdateJSON(const DeveloperAppMutation& mutation, const DeveloperApp& current) {
  const ordered_json full = toJSON(mutation);
  ordered_json body;  // rebuilt so that emptied members keep their place in record order
  // A member toJSON left out is empty in the mutation; send it empty when the app has a value.
  auto put = [&](const char* key, bool currentHasValue, const ordered_json& empty) {
    if (auto it = full.find(key); it != full.end()) {
      body[key] = *it;
    } else if (currentHasValue) {
      body[key] = empty;
    }
  };
  const ordered_json noText = "";
  const ordered_json noList = ordered_json::array();
  put("name", false, noText);
  put("handle", false, noText);
  put("tagline", !current.Tagline.empty(), noText);
  put("description", !current.Description.empty(), noText);
  put("app_url", !current.AppURL.empty(), noText);
  put("embedded_url", !current.EmbeddedURL.empty(), noText);
  put("support_url", !current.SupportURL.empty(), noText);
  put("privacy_url", !current.PrivacyURL.empty(), noText);
  put("icon_url", !current.IconURL.empty(), noText);
  put("distribution", !current.Distribution.empty(), noText);
  put("redirect_urls", !current.RedirectURLs.empty(), noList);
  put("allowed_origins", !current.AllowedOrigins.empty(), noList);
  put("requested_scopes", !current.RequestedScopes.empty(), noList);
  put("webhook_subscriptions", !current.WebhookSubscriptions.empty(), noList);
  put("extensions", !current.Extensions.empty(), noList);
  return body;
}

Result<> fromJSON(const json& j, DevStore& out) {
  return all([&] { return expectObject(j, "a store"); },
             [&] { return text(j, "id", out.ID); },
             [&] { return text(j, "name", out.Name); },
             [&] { return text(j, "subdomain", out.Subdomain); },
             [&] { return text(j, "store_type", out.StoreType); },
             [&] { return text(j, "plan_override", out.PlanOverride); },
             [&] { return text(j, "status", out.Status); },
             [&] { return text(j, "store_url", out.StoreURL); },
             [&] { return text(j, "tenant_id", out.TenantID); },
             [&] { return nullableText(j, "linked_theme_id", out.LinkedTheme); });
}

Result<> fromJSON(const json& j, StoreTheme& out) {
  return all([&] { return expectObject(j, "a theme"); },
             [&] { return text(j, "id", out.ID); },
             [&] { return text(j, "name", out.Name); },
             [&] { return text(j, "role", out.Role); },
             [&] { return text(j, "version", out.Version); },
             [&] { return text(j, "source_type", out.SourceType); },
             [&] { return text(j, "status", out.Status); },
             [&] { return nullableText(j, "published_at", out.PublishedAt); },
             [&] { return text(j, "created_at", out.CreatedAt); },
             [&] { return text(j, "updated_at", out.UpdatedAt); });
}

Result<> fromJSON(const json& j, StoreListResponse& out) {
  return all([&] { return expectObject(j, "a store list"); },
             [&] { return recordList(j, "stores", out.Stores); });
}

Result<> fromJSON(const json& j, StoreCreateResponse& out) {
  return all([&] { return expectObject(j, "a store creation answer"); },
             [&] { return record(j, "store", out.Store); },
             [&] { return text(j, "store_url", out.StoreURL); },
             [&] { return text(j, "message", out.Message); });
}

Result<> fromJSON(const json& j, StoreGetResponse& out) {
  return all([&] { return expectObject(j, "a store answer"); },
             [&] { return record(j, "store", out.Store); },
             [&] { return text(j, "store_url", out.StoreURL); });
}

Result<> fromJSON(const json& j, StoreThemesResponse& out) {
  return all([&] { return expectObject(j, "a theme list"); },
             [&] { return recordList(j, "themes", out.Themes); });
}

Result<> fromJSON(const json& j, PreviewLinkResponse& out) {
  return all([&] { return expectObject(j, "a preview link"); },
             [&] { return text(j, "preview_url", out.PreviewURL); },
             [&] { return text(j, "token", out.Token); },
             [&] { return text(j, "expires_at", out.ExpiresAt); },
             [&] { return text(j, "expires_in", out.ExpiresIn); });
}

Result<> fromJSON(const json& j, TransferInfo& out) {
  return all([&] { return expectObject(j, "a transfer"); },
             [&] { return text(j, "status", out.Status); });
}

Result<> fromJSON(const json& j, TransferResponse& out) {
  return all([&] { return expectObject(j, "a transfer answer"); },
             [&] { return record(j, "transfer", out.Transfer); },
             [&] { return text(j, "message", out.Message); });
}

Result<> fromJSON(const json& j, ThemeFile& out) {
  return all([&] { return expectObject(j, "a theme file"); },
             [&] { return text(j, "key", out.Key); },
             [&] { return text(j, "path", out.Path); },
             [&] { return integer(j, "size", out.Size); });
}

Result<> fromJSON(const json& j, FileListResponse& out) {
  return all([&] { return expectObject(j, "a file list"); },
             [&] { return recordList(j, "files", out.Files); });
}

Result<> fromJSON(const json& j, DeveloperAppWebhook& out) {
  return all([&] { return expectObject(j, "a webhook subscription"); },
             [&] { return text(j, "topic", out.Topic); },
             [&] { return text(j, "callback_url", out.CallbackURL); });
}

Result<> fromJSON(const json& j, DeveloperAppExtension& out) {
  return all([&] { return expectObject(j, "an extension"); },
             [&] { return text(j, "type", out.Type); },
             [&] { return text(j, "name", out.Name); },
             [&] { return text(j, "handle", out.Handle); },
             [&] { return text(j, "target_url", out.TargetURL); },
             [&] { return text(j, "icon", out.Icon); });
}

Result<> fromJSON(const json& j, DeveloperApp& out) {
  return all([&] { return expectObject(j, "an app"); },
             [&] { return text(j, "id", out.ID); },
             [&] { return text(j, "name", out.Name); },
             [&] { return text(j, "handle", out.Handle); },
             [&] { return text(j, "tagline", out.Tagline); },
             [&] { return text(j, "description", out.Description); },
             [&] { return text(j, "app_url", out.AppURL); },
             [&] { return text(j, "embedded_url", out.EmbeddedURL); },
             [&] { return text(j, "support_url", out.SupportURL); },
             [&] { return text(j, "privacy_url", out.PrivacyURL); },
             [&] { return text(j, "icon_url", out.IconURL); },
             [&] { return text(j, "distribution", out.Distribution); },
             [&] { return text(j, "status", out.Status); },
             [&] { return text(j, "client_id", out.ClientID); },
             [&] { return text(j, "client_secret", out.ClientSecret); },
             [&] { return textList(j, "redirect_urls", out.RedirectURLs); },
             [&] { return textList(j, "allowed_origins", out.AllowedOrigins); },
             [&] { return textList(j, "requested_scopes", out.RequestedScopes); },
             [&] { return recordList(j, "webhook_subscriptions", out.WebhookSubscriptions); },
             [&] { return recordList(j, "extensions", out.Extensions); });
}

Result<> fromJSON(const json& j, std::vector<DeveloperApp>& out) {
  out.clear();
  if (j.is_null()) return {};
  if (!j.is_array()) return fail(fmt::format("cannot decode {} into a list of apps", typeName(j)));
  for (const auto& item : j) {
    DeveloperApp app;
    if (auto r = fromJSON(item, app); !r) return r;
    out.push_back(std::move(app));
  }
  return {};
}

Result<json> parseJSON(std::string_view text) {
  if (blank(text)) return fail("unexpected end of JSON input");
  try {
    return json::parse(text);
  } catch (const json::exception& e) {
    return fail(withoutExceptionTag(e.what()));
  }
}

Result<StoreThemeDetail> decodeStoreThemeDetail(std::string_view source) {
  auto j = parseJSON(source);
  if (!j) return std::unexpected(j.error());
  StoreThemeDetail out;
  if (auto r = all([&] { return expectObject(*j, "a theme detail"); },
                   [&] { return text(*j, "role", out.Role); });
      !r)
    return std::unexpected(r.error());
  out.ThemeRaw = rawMember(source, "theme").value_or("");
  return out;
}

Result<ThemeActionResponse> decodeThemeActionResponse(std::string_view source) {
  auto j = parseJSON(source);
  if (!j) return std::unexpected(j.error());
  ThemeActionResponse out;
  if (auto r = all([&] { return expectObject(*j, "a theme action answer"); },
                   [&] { return text(*j, "message", out.Message); });
      !r)
    return std::unexpected(r.error());
  out.ThemeRaw = rawMember(source, "theme").value_or("");
  return out;
}

}  // namespace quorva::api
