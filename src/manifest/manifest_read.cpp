// Reading quorva.app.toml: the one file that includes the TOML reader.

// Compiled into this file rather than loaded as a shared library, which every
// command would pay for at start-up; errors as values, not exceptions.
#define TOML_HEADER_ONLY 1
#define TOML_EXCEPTIONS 0
#define TOML_ENABLE_FORMATTERS 0

#include <fmt/format.h>

#include <toml++/toml.h>

#include "manifest/manifest.h"
#include "support/file_read.h"

namespace quorva::manifest {

namespace {

// Turns a node's type into the phrase used in type errors; any type not listed, including an empty
// node, reads as "nothing".
std::string_view typeName(const toml::node& node) {
  switch (node.type()) {
    case toml::node_type::table: return "a table";
    case toml::node_type::array: return "an array";
    case toml::node_type::string: return "a string";
    case toml::node_type::integer: return "an integer";
    case toml::node_type::floating_point: return "a float";
    case toml::node_type::boolean: return "a boolean";
    case toml::node_type::date: return "a date";
    case toml::node_type::time: return "a time";
    case toml::node_type::date_time: return "a date-time";
    default: return "nothing";
  }
}

std::unexpected<Error> mismatch(std::string_view key, std::string_view want, const toml::node& got) {
  return fail(fmt::format("line {}: `{}` must be {}, not {}", got.source().begin.line, key, want, typeName(got)));
}

// Decodes one table of the file into a record, key by key; keys it does not ask for are left alone.
class TableReader {
 public:
  explicit TableReader(const toml::table& table) : table_(table) {}

  // An absent key is not an error: `out` keeps whatever the record already held, which for a fresh
  // Manifest is the empty string.
  Result<> text(std::string_view key, std::string& out) const {
    const toml::node* node = table_.get(key);
    if (!node) return {};
    const auto* s = node->as_string();
    if (!s) return mismatch(key, "a string", *node);
    out = s->get();
    return {};
  }

  // Appends to `out` rather than replacing it, and stops at the first item that is not a string,
  // so a mixed array fails as a whole.
  Result<> textList(std::string_view key, std::vector<std::string>& out) const {
    const toml::node* node = table_.get(key);
    if (!node) return {};
    const auto* list = node->as_array();
    if (!list) return mismatch(key, "an array of strings", *node);
    for (const toml::node& item : *list) {
      const auto* s = item.as_string();
      if (!s) return mismatch(key, "an array of strings", item);
      out.push_back(s->get());
    }
    return {};
  }

  // A sub-table: nullptr when absent.
  Result<const toml::table*> table(std::string_view key) const {
    const toml::node* node = table_.get(key);
    if (!node) return nullptr;
    const auto* t = node->as_table();
    if (!t) return mismatch(key, "a table", *node);
    return t;
  }

  // An array of tables ([[key]] or an inline array of inline tables), each decoded by `decode`.
  template <class T, class Decode>
  Result<> tableList(std::string_view key, std::vector<T>& out, Decode decode) const {
    // Each item gets a fresh default record and its own TableReader. A record is pushed only after
    // `decode` succeeds, and the first bad item ends the whole list with its error.
    const toml::node* node = table_.get(key);
    if (!node) return {};
    const auto* list = node->as_array();
    if (!list) return mismatch(key, "an array of tables", *node);
    for (const toml::node& item : *list) {
      const auto* t = item.as_table();
      if (!t) return mismatch(key, "an array of tables", item);
      T record{};
      if (auto r = decode(TableReader(*t), record); !r) return r;
      out.push_back(std::move(record));
    }
    return {};
  }

 private:
  const toml::table& table_;
};

// Runs decoding steps in order and stops at the first failure.
template <class... Steps>
Result<> all(Steps&&... steps) {
  // A default Result<> holds success, so the first step always runs. The fold below then calls
  // each later step only while `result` is still successful, which skips everything after the
  // first failure.
  Result<> result;
  ((result ? (result = steps(), 0) : 0), ...);
  return result;
}

Result<> decodeWebhook(const TableReader& t, Webhook& w) {
  return all([&] { return t.text("topic", w.Topic); }, [&] { return t.text("callback_url", w.CallbackURL); });
}

Result<> decodeExtension(const TableReader& t, Extension& e) {
  return all([&] { return t.text("type", e.Type); }, [&] { return t.text("name", e.Name); },
             [&] { return t.text("handle", e.Handle); }, [&] { return t.text("target_url", e.TargetURL); },
             [&] { return t.text("icon", e.Icon); });
}

// The order of steps sets which error a file with several problems reports: plain keys first, then
// [access] and [auth], then webhooks, then extensions.
Result<> decodeManifest(const toml::table& root, Manifest& m) {
  const TableReader t(root);
  auto decodeTables = [&]() -> Result<> {
    auto access = t.table("access");
    if (!access) return std::unexpected(access.error());
    // A present table is recorded even when it has no `scopes` key, so `[access]` with nothing in
    // it yields an Access with an empty list rather than none.
    if (*access) {
      m.Access.emplace();
      if (auto r = TableReader(**access).textList("scopes", m.Access->Scopes); !r) return r;
    }
    auto auth = t.table("auth");
    if (!auth) return std::unexpected(auth.error());
    if (*auth) {
      m.Auth.emplace();
      const TableReader a(**auth);
      if (auto r = a.textList("redirect_urls", m.Auth->RedirectURLs); !r) return r;
      if (auto r = a.textList("allowed_origins", m.Auth->AllowedOrigins); !r) return r;
    }
    return {};
  };
  return all([&] { return t.text("name", m.Name); }, [&] { return t.text("handle", m.Handle); },
             [&] { return t.text("tagline", m.Tagline); }, [&] { return t.text("description", m.Description); },
             [&] { return t.text("distribution", m.Distribution); }, [&] { return t.text("icon_url", m.IconURL); },
             [&] { return t.text("app_url", m.AppURL); }, [&] { return t.text("embedded_url", m.EmbeddedURL); },
             [&] { return t.text("support_url", m.SupportURL); }, [&] { return t.text("privacy_url", m.PrivacyURL); },
             decodeTables, [&] { return t.tableList("webhooks", m.Webhooks, decodeWebhook); },
             [&] { return t.tableList("extensions", m.Extensions, decodeExtension); });
}

Result<Manifest> decode(const std::filesystem::path& path) {
  auto text = support::readFile(path);
  if (!text) return std::unexpected(text.error());
  // The path is passed as the source name, so positions in parse errors refer to this file.
  toml::parse_result parsed = toml::parse(*text, path.string());
  if (!parsed) {
    const toml::parse_error& e = parsed.error();
    return fail(fmt::format("line {}, column {}: {}", e.source().begin.line, e.source().begin.column,
                            e.description()));
  }
  Manifest m;
  // Decoding fills `m` field by field in place, so a failure partway leaves it half-filled; it is
  // discarded and only the error is returned.
  if (auto r = decodeManifest(parsed.table(), m); !r) return std::unexpected(r.error());
  return m;
}

}  // namespace

Result<Manifest> Read(const std::filesystem::path& path) {
  auto m = decode(path);
  if (!m) return wrap(fmt::format("parse {}", path.filename().string()), m.error());
  // Validation runs only on a fully decoded record, and its error is passed through without the
  // parse prefix.
  if (auto valid = Validate(*m); !valid) return std::unexpected(valid.error());
  return m;
}

}  // namespace quorva::manifest
