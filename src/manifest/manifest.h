#pragma once
// quorva.app.toml: an external app's declaration. Read with a TOML reader,
// written by us in one fixed layout so a written file always looks the same
// whatever produced the record. Knows nothing of the platform or the command line.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.h"

namespace quorva::manifest {

inline constexpr std::string_view kFileName = "quorva.app.toml";

struct Access {
  std::vector<std::string> Scopes{};
};

struct Auth {
  std::vector<std::string> RedirectURLs{};
  std::vector<std::string> AllowedOrigins{};
};

struct Webhook {
  std::string Topic{};
  std::string CallbackURL{};
};

struct Extension {
  std::string Type{};
  std::string Name{};
  std::string Handle{};
  std::string TargetURL{};
  std::string Icon{};
};

struct Manifest {
  std::string Name{};
  std::string Handle{};
  std::string Tagline{};
  std::string Description{};
  std::string Distribution{};
  std::string IconURL{};
  std::string AppURL{};
  std::string EmbeddedURL{};
  std::string SupportURL{};
  std::string PrivacyURL{};
  // Absent and present-but-empty tables are different states.
  std::optional<manifest::Access> Access{};
  std::optional<manifest::Auth> Auth{};
  std::vector<Webhook> Webhooks{};
  std::vector<Extension> Extensions{};
};

// Path of the nearest quorva.app.toml (any kind of entry) at or above `start`;
// empty when there is none up to the root or `start` cannot be made absolute.
std::filesystem::path Find(const std::filesystem::path& start);

// Decodes and validates a manifest. A file that cannot be read, a TOML error
// or a value of the wrong type fails with "parse <file name>: <reason>"; a
// validation failure is returned as Validate gives it. Unknown keys are ignored.
Result<Manifest> Read(const std::filesystem::path& path);

// Validates, then replaces the file with the fixed layout (temporary file and
// rename: an existing file keeps its mode, a new one gets 0644 less the umask).
// Nothing is written when validation fails.
Result<> Write(const std::filesystem::path& path, const Manifest& m);

// The fixed layout Write produces; `m` is not validated.
std::string Render(const Manifest& m);

// The first rule `m` breaks, in the order name, handle, handle format, scopes, webhooks.
Result<> Validate(const Manifest& m);

// A TOML basic string: quotes, backslash escapes, \uXXXX / \UXXXXXXXX for
// characters that are not printable. Bytes that are not UTF-8 become U+FFFD,
// since a TOML file must be UTF-8.
std::string quote(std::string_view value);

// Each item quoted, joined by ", ".
std::string joinQuoted(const std::vector<std::string>& items);

// One line per difference between the local manifest and the platform's
// current state (remote first, then " → " and the local value); empty when
// nothing would change.
std::vector<std::string> Diff(const Manifest& local, const Manifest& remote);

}  // namespace quorva::manifest
