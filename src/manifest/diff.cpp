// What a deploy would change: one ready-to-print line per difference, the
// platform's current value before the arrow and the manifest's after it.

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "manifest/manifest.h"
#include "support/text.h"

namespace quorva::manifest {

namespace {

// Each line reads remote before kArrow and local after it; kNone takes the place of an empty
// value, so a cleared field prints as `  tagline: Old → —`.
constexpr std::string_view kArrow = " → ";
constexpr std::string_view kDot = " · ";
constexpr std::string_view kNone = "—";

std::string_view orNone(const std::string& value) { return value.empty() ? kNone : std::string_view(value); }

void diffValue(std::string_view key, const std::string& local, const std::string& remote,
               std::vector<std::string>& out) {
  // Only surrounding whitespace is ignored: "Shop " against "Shop" adds nothing, while local "New"
  // against remote "Old" adds `  name: Old → New`.
  if (support::trimSpace(local) == support::trimSpace(remote)) return;
  out.push_back(fmt::format("  {}: {}{}{}", key, orNone(remote), kArrow, orNone(local)));
}

// An empty list joins to an empty string, so a cleared list prints as [].
std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ", ";
    out += items[i];
  }
  return out;
}

// Order in the file does not count; repetitions do.
void diffSlice(std::string_view key, std::vector<std::string> local, std::vector<std::string> remote,
               std::vector<std::string>& out) {
  // Both vectors are copies, so sorting leaves the manifests untouched; ["b","a"] equals
  // ["a","b"], but ["a","a"] differs from ["a"], and both sides print sorted.
  std::sort(local.begin(), local.end());
  std::sort(remote.begin(), remote.end());
  if (local == remote) return;
  out.push_back(fmt::format("  {}: [{}]{}[{}]", key, joined(remote), kArrow, joined(local)));
}

// Additions first, then removals; a repeated entry counts once.
void diffKeyed(const std::set<std::string>& local, const std::set<std::string>& remote, std::string_view what,
               std::vector<std::string>& out) {
  // Sets drop duplicates and iterate in sorted order, so additions and removals each come out
  // sorted by key.
  for (const auto& k : local)
    if (!remote.contains(k)) out.push_back(fmt::format("  {} +: {}", what, k));
  for (const auto& k : remote)
    if (!local.contains(k)) out.push_back(fmt::format("  {} -: {}", what, k));
}

std::set<std::string> webhookKeys(const std::vector<Webhook>& hooks) {
  std::set<std::string> keys;
  // The key joins topic and URL, so a changed callback URL shows as one addition and one removal
  // rather than an edit.
  for (const auto& w : hooks) keys.insert(fmt::format("{}{}{}", w.Topic, kArrow, w.CallbackURL));
  return keys;
}

// An extension's handle and icon are not part of what identifies it.
std::set<std::string> extensionKeys(const std::vector<Extension>& extensions) {
  std::set<std::string> keys;
  // Likewise a changed type, name or target URL shows as an addition plus a removal.
  for (const auto& e : extensions) keys.insert(fmt::format("{}{}{}{}{}", e.Type, kDot, e.Name, kDot, e.TargetURL));
  return keys;
}

void diffWebhooks(const std::vector<Webhook>& local, const std::vector<Webhook>& remote,
                  std::vector<std::string>& out) {
  diffKeyed(webhookKeys(local), webhookKeys(remote), "webhook", out);
}

void diffExtensions(const std::vector<Extension>& local, const std::vector<Extension>& remote,
                    std::vector<std::string>& out) {
  diffKeyed(extensionKeys(local), extensionKeys(remote), "extension", out);
}

// A missing section counts as an empty list, so an absent [access] and an empty scopes list
// compare equal.
std::vector<std::string> scopes(const Manifest& m) { return m.Access ? m.Access->Scopes : std::vector<std::string>{}; }
std::vector<std::string> redirectURLs(const Manifest& m) {
  return m.Auth ? m.Auth->RedirectURLs : std::vector<std::string>{};
}
std::vector<std::string> allowedOrigins(const Manifest& m) {
  return m.Auth ? m.Auth->AllowedOrigins : std::vector<std::string>{};
}

}  // namespace

// Lines come in a fixed order: scalar fields, lists, webhooks, extensions; the handle is not
// compared, and an empty result means the manifests agree on every compared field.
std::vector<std::string> Diff(const Manifest& local, const Manifest& remote) {
  std::vector<std::string> out;
  diffValue("name", local.Name, remote.Name, out);
  diffValue("tagline", local.Tagline, remote.Tagline, out);
  diffValue("description", local.Description, remote.Description, out);
  diffValue("distribution", local.Distribution, remote.Distribution, out);
  diffValue("app_url", local.AppURL, remote.AppURL, out);
  diffValue("embedded_url", local.EmbeddedURL, remote.EmbeddedURL, out);
  diffValue("support_url", local.SupportURL, remote.SupportURL, out);
  diffValue("privacy_url", local.PrivacyURL, remote.PrivacyURL, out);
  diffValue("icon_url", local.IconURL, remote.IconURL, out);
  diffSlice("scopes", scopes(local), scopes(remote), out);
  diffSlice("redirect_urls", redirectURLs(local), redirectURLs(remote), out);
  diffSlice("allowed_origins", allowedOrigins(local), allowedOrigins(remote), out);
  diffWebhooks(local.Webhooks, remote.Webhooks, out);
  diffExtensions(local.Extensions, remote.Extensions, out);
  return out;
}

}  // namespace quorva::manifest
