/*
 * Locates, checks and writes the project manifest. Find walks up from a starting directory to the
 * nearest one holding kFileName; Validate rejects a missing name or handle, a malformed handle or
 * scope, or an incomplete webhook; Render lays the fields out as `key = "value"` lines and
 * sections, quoting every string through quote; Write validates, refuses a path leading out of its
 * directory, then writes Render's text atomically.
 */
#include "manifest/manifest.h"

#include <sys/stat.h>

#include <fmt/format.h>

#include "support/atomic_write.h"
#include "support/inside.h"
#include "support/quote.h"
#include "support/text.h"
#include "support/utf8.h"

namespace quorva::manifest {

namespace {

bool blank(std::string_view text) { return support::trimSpace(text).empty(); }

// Lower-case ASCII letters, digits and inner hyphens; the platform builds URLs from it.
bool isValidHandle(std::string_view handle) {
  // E.g. "cod-verification" and "app2" pass; "-cod", "cod-", "Cod" and "cod_verify" fail.
  if (handle.empty() || handle.front() == '-' || handle.back() == '-') return false;
  for (char c : handle) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  }
  return true;
}

// Lower-case letters and underscores only, no digits: "read_orders" passes, "read-orders" and
// "Read_orders" fail.
bool isValidScope(std::string_view scope) {
  if (scope.empty()) return false;
  for (char c : scope) {
    if (!((c >= 'a' && c <= 'z') || c == '_')) return false;
  }
  return true;
}

constexpr char kHex[] = "0123456789abcdef";

void appendHex(std::string& out, std::uint32_t value, int digits) {
  // Writes exactly `digits` nibbles, most significant first: 0x7F with 4 digits gives "007f".
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xF];
}

// Accumulates the rendered text; key drops an empty value so unset fields vanish, while array
// always writes, even []; take moves the text out, so call it once at the end.
class Lines {
 public:
  void blankLine() { text_ += '\n'; }
  void line(std::string_view s) {
    text_ += s;
    text_ += '\n';
  }
  void key(std::string_view key, const std::string& value) {
    if (value.empty()) return;
    text_ += fmt::format("{} = {}\n", key, quote(value));
  }
  void array(std::string_view key, const std::vector<std::string>& items) {
    text_ += fmt::format("{} = [{}]\n", key, joinQuoted(items));
  }
  std::string take() { return std::move(text_); }

 private:
  std::string text_;
};

}  // namespace

std::filesystem::path Find(const std::filesystem::path& start) {
  std::error_code ec;
  std::filesystem::path dir = std::filesystem::absolute(start, ec);
  if (ec) return {};
  dir = dir.lexically_normal();
  if (dir.has_relative_path() && !dir.has_filename()) dir = dir.parent_path();  // "/a/b/" → "/a/b"
  for (;;) {
    const std::filesystem::path candidate = dir / kFileName;
    // stat follows links, so a link to an existing file counts and a dangling one does not; any
    // kind of entry at that name is accepted.
    if (struct stat st; ::stat(candidate.c_str(), &st) == 0) return candidate;
    const std::filesystem::path parent = dir.parent_path();
    // Only the root is its own parent, so the walk stops there with an empty path.
    if (parent == dir) return {};
    dir = parent;
  }
}

// Checks stop at the first failure; webhooks are numbered from 1 in the message, and extensions
// are not checked.
Result<> Validate(const Manifest& m) {
  if (blank(m.Name)) return fail("manifest is missing `name`");
  if (blank(m.Handle)) return fail("manifest is missing `handle`");
  if (!isValidHandle(m.Handle)) {
    return fail("`handle` must be lowercase, alphanumeric, and may contain hyphens (e.g. cod-verification)");
  }
  if (m.Access) {
    for (const auto& scope : m.Access->Scopes) {
      if (!isValidScope(scope)) {
        return fail(fmt::format("invalid scope {} — use snake_case (e.g. read_orders)", support::quote(scope)));
      }
    }
  }
  for (std::size_t i = 0; i < m.Webhooks.size(); ++i) {
    if (m.Webhooks[i].Topic.empty() || m.Webhooks[i].CallbackURL.empty()) {
      return fail(fmt::format("webhook #{} is missing `topic` or `callback_url`", i + 1));
    }
  }
  return {};
}

std::string quote(std::string_view value) {
  std::string out;
  out.reserve(value.size() + 2);
  out += '"';
  while (!value.empty()) {
    const support::DecodedRune d = support::decodeRune(value);
    const char32_t r = d.rune;  // U+FFFD for a byte that is not UTF-8
    switch (r) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (r < 0x20 || r == 0x7F || !support::isPrintable(r)) {
          out += r > 0xFFFF ? "\\U" : "\\u";
          appendHex(out, r, r > 0xFFFF ? 8 : 4);
        } else if (!d.valid) {
          // An undecodable byte is replaced with U+FFFD's own bytes instead of copied, so the
          // output stays valid UTF-8.
          out += "\uFFFD";
        } else {
          out.append(value.substr(0, d.width));
        }
    }
    value.remove_prefix(d.width);
  }
  out += '"';
  return out;
}

std::string joinQuoted(const std::vector<std::string>& items) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ", ";
    out += quote(items[i]);
  }
  return out;
}

// Empty scalars are left out, a blank line separates the groups, and [access] and [auth] appear
// only when they have entries; each webhook and extension gets its own table even if its fields
// are empty.
std::string Render(const Manifest& m) {
  Lines out;
  out.key("name", m.Name);
  out.key("handle", m.Handle);
  out.key("tagline", m.Tagline);
  out.key("description", m.Description);
  out.key("distribution", m.Distribution);
  out.key("icon_url", m.IconURL);
  out.blankLine();
  out.key("app_url", m.AppURL);
  out.key("embedded_url", m.EmbeddedURL);
  out.key("support_url", m.SupportURL);
  out.key("privacy_url", m.PrivacyURL);
  if (m.Access && !m.Access->Scopes.empty()) {
    out.blankLine();
    out.line("[access]");
    out.array("scopes", m.Access->Scopes);
  }
  if (m.Auth && (!m.Auth->RedirectURLs.empty() || !m.Auth->AllowedOrigins.empty())) {
    out.blankLine();
    out.line("[auth]");
    if (!m.Auth->RedirectURLs.empty()) out.array("redirect_urls", m.Auth->RedirectURLs);
    if (!m.Auth->AllowedOrigins.empty()) out.array("allowed_origins", m.Auth->AllowedOrigins);
  }
  for (const auto& w : m.Webhooks) {
    out.blankLine();
    out.line("[[webhooks]]");
    out.key("topic", w.Topic);
    out.key("callback_url", w.CallbackURL);
  }
  for (const auto& e : m.Extensions) {
    out.blankLine();
    out.line("[[extensions]]");
    out.key("type", e.Type);
    out.key("name", e.Name);
    out.key("handle", e.Handle);
    out.key("target_url", e.TargetURL);
    out.key("icon", e.Icon);
  }
  return out.take();
}

Result<> Write(const std::filesystem::path& path, const Manifest& m) {
  // Validation comes first, so an invalid manifest never reaches the disk.
  if (auto valid = Validate(m); !valid) return valid;
  // A cloned project may hold the manifest as a link: never follow one out of the project.
  auto inside = support::staysInside(path.has_parent_path() ? path.parent_path() : ".", path);
  // A failure of the check itself is passed on unchanged; a false result means the path leads
  // elsewhere.
  if (!inside) return std::unexpected(inside.error());
  if (!*inside) return fail(path.filename().string() + " leads outside the project directory");
  return support::writeFileAtomic(path, Render(m), support::lessUmask(std::filesystem::perms(0644)));
}

}  // namespace quorva::manifest
