#pragma once
// Records that cross the platform API. Plain data; their JSON forms live in
// records_json.cpp so this header stays light.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorva::api {

struct DevStore {
  std::string ID{};
  std::string Name{};
  std::string Subdomain{};
  std::string StoreType{};
  std::string PlanOverride{};
  std::string Status{};
  std::string StoreURL{};
  std::string TenantID{};
  std::optional<std::string> LinkedTheme{};  // null or absent: no linked theme
};

struct StoreTheme {
  std::string ID{};
  std::string Name{};
  std::string Role{};
  std::string Version{};
  std::string SourceType{};
  std::string Status{};
  std::optional<std::string> PublishedAt{};  // left out of JSON when absent
  std::string CreatedAt{};
  std::string UpdatedAt{};
};

struct StoreListResponse {
  std::vector<DevStore> Stores{};
};
struct StoreCreateResponse {
  DevStore Store{};
  std::string StoreURL{};
  std::string Message{};
};
struct StoreGetResponse {
  DevStore Store{};
  std::string StoreURL{};
};
struct StoreThemesResponse {
  std::vector<StoreTheme> Themes{};
};
// "theme" is kept byte for byte as the platform sent it.
struct StoreThemeDetail {
  std::string ThemeRaw{};  // raw JSON text; empty when the member was absent
  std::string Role{};
};
struct ThemeActionResponse {
  std::string Message{};
  std::string ThemeRaw{};  // raw JSON text; empty when the member was absent
};
struct PreviewLinkResponse {
  std::string PreviewURL{};
  std::string Token{};
  std::string ExpiresAt{};
  std::string ExpiresIn{};
};
struct TransferInfo {
  std::string Status{};
};
struct TransferResponse {
  TransferInfo Transfer{};
  std::string Message{};
};

// One theme file stored on a dev store.
struct ThemeFile {
  std::string Key{};
  std::string Path{};  // relative to the theme root, "/" separators
  std::int64_t Size = 0;
};
struct FileListResponse {
  std::vector<ThemeFile> Files{};
};

struct DeveloperAppWebhook {
  std::string Topic{};
  std::string CallbackURL{};
};

struct DeveloperAppExtension {
  std::string Type{};
  std::string Name{};
  std::string Handle{};
  std::string TargetURL{};
  std::string Icon{};
};

struct DeveloperApp {
  std::string ID{};
  std::string Name{};
  std::string Handle{};
  std::string Tagline{};
  std::string Description{};
  std::string AppURL{};
  std::string EmbeddedURL{};
  std::string SupportURL{};
  std::string PrivacyURL{};
  std::string IconURL{};
  std::string Distribution{};
  std::string Status{};
  std::string ClientID{};
  std::string ClientSecret{};
  std::vector<std::string> RedirectURLs{};
  std::vector<std::string> AllowedOrigins{};
  std::vector<std::string> RequestedScopes{};
  std::vector<DeveloperAppWebhook> WebhookSubscriptions{};
  std::vector<DeveloperAppExtension> Extensions{};
};

// Body of app creation and update: DeveloperApp without ID, Status, ClientID, ClientSecret.
struct DeveloperAppMutation {
  std::string Name{};
  std::string Handle{};
  std::string Tagline{};
  std::string Description{};
  std::string AppURL{};
  std::string EmbeddedURL{};
  std::string SupportURL{};
  std::string PrivacyURL{};
  std::string IconURL{};
  std::string Distribution{};
  std::vector<std::string> RedirectURLs{};
  std::vector<std::string> AllowedOrigins{};
  std::vector<std::string> RequestedScopes{};
  std::vector<DeveloperAppWebhook> WebhookSubscriptions{};
  std::vector<DeveloperAppExtension> Extensions{};
};

struct WhoAmIUser {
  std::string ID{};
  std::string Name{};
  std::string Email{};
};
struct WhoAmIDeveloper {
  std::string ID{};
  std::string Name{};
};
struct WhoAmIResponse {
  WhoAmIUser User{};
  std::optional<WhoAmIDeveloper> Developer{};
};

}  // namespace quorva::api
