#pragma once
// JSON forms of the API records. Include only where JSON is handled: it pulls in
// nlohmann/json.
//
// Encoding writes keys in record order and leaves empty optional members out.
// Decoding takes what it knows: a missing or null member leaves a field empty
// (a nullable one absent), unknown members are ignored, and a member of the
// wrong type is an error.

#include <nlohmann/json.hpp>
#include <string_view>

#include "api/records.h"
#include "support/error.h"

namespace quorva::api {

nlohmann::ordered_json toJSON(const DevStore& store);
nlohmann::ordered_json toJSON(const StoreTheme& theme);
// {"theme": <the raw member as sent, null when absent>, "role": ...}
nlohmann::ordered_json toJSON(const StoreThemeDetail& detail);
nlohmann::ordered_json toJSON(const ThemeFile& file);
nlohmann::ordered_json toJSON(const DeveloperAppWebhook& webhook);
nlohmann::ordered_json toJSON(const DeveloperAppExtension& extension);
nlohmann::ordered_json toJSON(const DeveloperApp& app);
nlohmann::ordered_json toJSON(const DeveloperAppMutation& mutation);
// The body of an update of `current`: toJSON(mutation), plus every member the
// mutation empties while `current` has a value, sent empty ("" or []) because
// the platform keeps a member an update leaves out.
nlohmann::ordered_json toUpdateJSON(const DeveloperAppMutation& mutation, const DeveloperApp& current);

Result<> fromJSON(const nlohmann::json& json, DevStore& out);
Result<> fromJSON(const nlohmann::json& json, StoreTheme& out);
Result<> fromJSON(const nlohmann::json& json, StoreListResponse& out);
Result<> fromJSON(const nlohmann::json& json, StoreCreateResponse& out);
Result<> fromJSON(const nlohmann::json& json, StoreGetResponse& out);
Result<> fromJSON(const nlohmann::json& json, StoreThemesResponse& out);
Result<> fromJSON(const nlohmann::json& json, PreviewLinkResponse& out);
Result<> fromJSON(const nlohmann::json& json, TransferInfo& out);
Result<> fromJSON(const nlohmann::json& json, TransferResponse& out);
Result<> fromJSON(const nlohmann::json& json, ThemeFile& out);
Result<> fromJSON(const nlohmann::json& json, FileListResponse& out);
Result<> fromJSON(const nlohmann::json& json, DeveloperAppWebhook& out);
Result<> fromJSON(const nlohmann::json& json, DeveloperAppExtension& out);
Result<> fromJSON(const nlohmann::json& json, DeveloperApp& out);
Result<> fromJSON(const nlohmann::json& json, std::vector<DeveloperApp>& out);

// Parses a whole document. An empty text fails with "unexpected end of JSON input",
// one nested deeper than support::kMaxJSONDepth as invalid.
Result<nlohmann::json> parseJSON(std::string_view text);

// Records whose "theme" member is kept as its source text.
Result<StoreThemeDetail> decodeStoreThemeDetail(std::string_view text);
Result<ThemeActionResponse> decodeThemeActionResponse(std::string_view text);

template <class T>
Result<T> decodeRecord(std::string_view text) {
  auto json = parseJSON(text);
  if (!json) return std::unexpected(json.error());
  T out{};
  if (auto r = fromJSON(*json, out); !r) return std::unexpected(r.error());
  return out;
}

}  // namespace quorva::api
