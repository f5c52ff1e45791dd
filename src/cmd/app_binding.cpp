/*
 * Reads and writes the project binding file .quorva/app.json, and copies fields between manifest
 * and platform app records. loadProjectBinding walks upward from a start directory and decodes the
 * first readable app.json with decodeBinding. saveProjectBinding takes the host from the saved
 * config, checks that the target path stays inside the project, creates .quorva with
 * makeDirectories, then writes the file atomically. The two conversion functions share no state
 * with the rest.
 */
#include "cmd/app_binding.h"

#include <sys/stat.h>

#include <cerrno>
#include <nlohmann/json.hpp>

#include "support/atomic_write.h"
#include "support/file_read.h"
#include "support/inside.h"
#include "support/json_input.h"
#include "support/json_output.h"
#include "support/os_error.h"

namespace quorva::cmd {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// A JSON null gives an empty binding, and a missing or null key leaves its field empty. Any other
// non-string value fails and names the key: {"app_id": 7} gives "cannot decode number into
// "app_id" (want a string)".
Result<projectBinding> decodeBinding(std::string_view text) {
  auto parsed = support::parseJSON(text);
  if (!parsed) return std::unexpected(parsed.error());
  const json& j = *parsed;
  projectBinding b;
  if (j.is_null()) return b;
  if (!j.is_object()) return fail(std::string("cannot decode ") + j.type_name() + " into an app binding");
  // Each pair ties a JSON key to the member it fills; keys not listed here are ignored.
  for (auto [key, field] : {std::pair{"app_id", &b.AppID}, {"handle", &b.Handle}, {"host", &b.Host}}) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) continue;
    if (!it->is_string()) {
      return fail(std::string("cannot decode ") + it->type_name() + " into \"" + key + "\" (want a string)");
    }
    *field = it->get<std::string>();
  }
  return b;
}

// mkdir -p with 0755 for each directory it makes.
Result<> makeDirectories(const fs::path& dir) {
  struct stat st;
  // An existing directory ends the recursion; an existing non-directory fails with ENOTDIR before
  // anything is made.
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return std::unexpected(support::osError("mkdir", dir, ENOTDIR));
  }
  // Ancestors are made first; recursion stops at an empty parent (relative path) or at the root,
  // whose parent is itself.
  if (const fs::path parent = dir.parent_path(); !parent.empty() && parent != dir) {
    if (auto r = makeDirectories(parent); !r) return r;
  }
  // EEXIST is accepted because the directory may appear between the stat and this mkdir.
  if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) return std::unexpected(support::osError("mkdir", dir, errno));
  return {};
}

}  // namespace

fs::path bindingPath(const fs::path& dir) { return dir / ".quorva" / "app.json"; }

Result<std::optional<projectBinding>> loadProjectBinding(const fs::path& start) {
  std::error_code ec;
  fs::path dir = fs::absolute(start, ec);
  if (ec) return std::unexpected(support::osError("abs", start, ec));
  dir = dir.lexically_normal();
  // Drops a trailing separator ("/a/b/" becomes "/a/b") so the first parent step really moves up;
  // the root "/" is left alone.
  if (dir.has_relative_path() && !dir.has_filename()) dir = dir.parent_path();
  for (;;) {
    const fs::path path = bindingPath(dir);
    // Any read failure, not only absence, counts as no file here, and the walk goes on upward.
    if (auto text = support::readFile(path); text) {
      auto binding = decodeBinding(*text);
      if (!binding) return wrap("parse " + path.string(), binding.error());
      return std::optional<projectBinding>(std::move(*binding));
    }
    const fs::path parent = dir.parent_path();
    // At the root the parent equals dir, so the search ends with no binding.
    if (parent == dir) return std::optional<projectBinding>();
    dir = parent;
  }
}

Result<> saveProjectBinding(const fs::path& dir, const api::DeveloperApp& app, const config::Location& where) {
  std::string host;
  // A config that fails to load is ignored and leaves the host empty.
  if (auto cfg = config::Load(where); cfg) host = cfg->GetAPIURL();

  nlohmann::ordered_json j;
  j["app_id"] = app.ID;
  j["handle"] = app.Handle;
  j["host"] = host;

  // A cloned project may hold a linked .quorva/ or app.json: never follow one out of the project.
  auto inside = support::staysInside(dir, bindingPath(dir));
  // The containment check runs before any directory is made, so a link that leads out of the
  // project creates nothing.
  if (!inside) return std::unexpected(inside.error());
  if (!*inside) return fail(".quorva/app.json leads outside the project directory");
  if (auto made = makeDirectories(dir / ".quorva"); !made) return made;
  return support::writeFileAtomic(bindingPath(dir), support::toIndentedJSON(j),
                                  support::lessUmask(fs::perms(0644)));
}

api::DeveloperAppMutation manifestToMutation(const manifest::Manifest& m) {
  api::DeveloperAppMutation out{
      .Name = m.Name,
      .Handle = m.Handle,
      .Tagline = m.Tagline,
      .Description = m.Description,
      .AppURL = m.AppURL,
      .EmbeddedURL = m.EmbeddedURL,
      .SupportURL = m.SupportURL,
      .PrivacyURL = m.PrivacyURL,
      .IconURL = m.IconURL,
      .Distribution = m.Distribution,
  };
  // An absent Auth or Access table leaves the matching lists empty.
  if (m.Auth) {
    out.RedirectURLs = m.Auth->RedirectURLs;
    out.AllowedOrigins = m.Auth->AllowedOrigins;
  }
  if (m.Access) out.RequestedScopes = m.Access->Scopes;
  for (const auto& w : m.Webhooks) out.WebhookSubscriptions.push_back({w.Topic, w.CallbackURL});
  for (const auto& e : m.Extensions) out.Extensions.push_back({e.Type, e.Name, e.Handle, e.TargetURL, e.Icon});
  return out;
}

manifest::Manifest developerAppToManifest(const api::DeveloperApp& app) {
  manifest::Manifest m{
      .Name = app.Name,
      .Handle = app.Handle,
      .Tagline = app.Tagline,
      .Description = app.Description,
      .Distribution = app.Distribution,
      .IconURL = app.IconURL,
      .AppURL = app.AppURL,
      .EmbeddedURL = app.EmbeddedURL,
      .SupportURL = app.SupportURL,
      .PrivacyURL = app.PrivacyURL,
  };
  // Tables are only made for non-empty lists, so an empty Auth table does not survive a round
  // trip.
  if (!app.RequestedScopes.empty()) m.Access = manifest::Access{app.RequestedScopes};
  if (!app.RedirectURLs.empty() || !app.AllowedOrigins.empty()) {
    m.Auth = manifest::Auth{app.RedirectURLs, app.AllowedOrigins};
  }
  for (const auto& w : app.WebhookSubscriptions) m.Webhooks.push_back({w.Topic, w.CallbackURL});
  for (const auto& e : app.Extensions) m.Extensions.push_back({e.Type, e.Name, e.Handle, e.TargetURL, e.Icon});
  return m;
}

}  // namespace quorva::cmd
