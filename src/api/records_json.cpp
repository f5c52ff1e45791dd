/*
 * Converts the API records to and from JSON through per-record tables of Field entries, each
 * pairing a key with a decoder and an optional encoder that field<> builds from a member pointer.
 * toJSON walks a table in order into an ordered_json, so keys come out in table order and
 * WhenEmpty decides whether an empty member is written. fromJSON checks that the value is an
 * object or null, then runs each decoder and stops at the first type mismatch. The theme-detail
 * and theme-action decoders parse the whole text first and then take the "theme" member's source
 * text with rawMember. toUpdateJSON starts from toJSON(mutation) and adds explicit empties.
 */
#include "api/records_json.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <limits>

#include "api/raw_member.h"
#include "support/json_input.h"

namespace quorva::api {

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

// Names a JSON value's type for error messages; every numeric kind (signed, unsigned, floating)
// falls through to "number".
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

// Builds the error for a member of the wrong type, e.g. {"name": 5} gives: cannot decode number
// into "name" (want a string).
std::unexpected<Error> mismatch(std::string_view key, std::string_view want, const json& got) {
  return fail(fmt::format("cannot decode {} into \"{}\" (want {})", typeName(got), key, want));
}

// A record decodes from an object; null leaves it empty.
Result<> expectObject(const json& value, std::string_view what) {
  // Null passes so that a null nested record or list item decodes to a default record instead of
  // failing; decodeFields then finds no members in it.
  if (value.is_object() || value.is_null()) return {};
  return fail(fmt::format("cannot decode {} into {}", typeName(value), what));
}

// A missing member, a null member and a non-object container all give nullptr, which is why null
// never counts as a type mismatch in the decoders below.
const json* member(const json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

// Leaves `out` untouched when the member is missing or null, so the field keeps what the record
// already held (empty for a freshly built record).
Result<> text(const json& object, std::string_view key, std::string& out) {
  const json* m = member(object, key);
  if (!m) return {};
  if (!m->is_string()) return mismatch(key, "a string", *m);
  out = m->get<std::string>();
  return {};
}

Result<> nullableText(const json& object, std::string_view key, std::optional<std::string>& out) {
  // Reset first so that a missing or null member leaves the optional absent even when `out` held a
  // value before.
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
  // nlohmann's is_number_integer is also true for unsigned values, so signed ones are taken here
  // and unsigned ones are range-checked next.
  if (m->is_number_integer() && !m->is_number_unsigned()) {
    out = m->get<std::int64_t>();
    return {};
  }
  if (m->is_number_unsigned()) {
    auto u = m->get<std::uint64_t>();
    // Unsigned values above INT64_MAX fail, e.g. 9223372036854775808; floating values such as 12.0
    // fall through to the mismatch as well.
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
    // A null item becomes an empty string rather than an error, e.g. ["a", null] decodes to {"a",
    // ""}.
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
  // Each item decodes through its record's fromJSON; on the first failing item the error is
  // returned and `out` keeps the records decoded before it.
  for (const auto& item : *m) {
    T record{};
    if (auto r = fromJSON(item, record); !r) return r;
    out.push_back(std::move(record));
  }
  return {};
}

template <class T>
Result<> record(const json& object, std::string_view key, T& out) {
  // A missing or null member leaves `out` as it was; otherwise the nested record's own fromJSON
  // checks and fills it.
  const json* m = member(object, key);
  if (!m) return {};
  return fromJSON(*m, out);
}

// Runs decoding steps in order and stops at the first failure.
template <class... Steps>
Result<> all(Steps&&... steps) {
  // result starts as success; in the fold each step runs only while result still holds a value, so
  // steps after a failure are skipped and that failure is returned.
  Result<> result;
  ((result ? (result = steps(), 0) : 0), ...);
  return result;
}

// One decoder per member type; a missing or null member leaves the field empty.
Result<> decodeMember(const json& o, std::string_view key, std::string& out) { return text(o, key, out); }
// The non-template string and list overloads win over the templates, and the vector<T> template is
// more specialized than the plain T one, so records reach record() and record lists reach
// recordList().
Result<> decodeMember(const json& o, std::string_view key, std::optional<std::string>& out) {
  return nullableText(o, key, out);
}
Result<> decodeMember(const json& o, std::string_view key, std::int64_t& out) { return integer(o, key, out); }
Result<> decodeMember(const json& o, std::string_view key, std::vector<std::string>& out) {
  return textList(o, key, out);
}
template <class T>
Result<> decodeMember(const json& o, std::string_view key, std::vector<T>& out) {
  return recordList(o, key, out);
}
template <class T>
Result<> decodeMember(const json& o, std::string_view key, T& out) {
  return record(o, key, out);
}

// One encoder per member type; records go through their own toJSON, and a
// record that has none (answers we only read) makes its member decode-only.
ordered_json encodeValue(const std::string& value) { return value; }
// An absent optional is written as null, so under WhenEmpty::write the key still appears, e.g.
// "linked_theme_id": null.
ordered_json encodeValue(const std::optional<std::string>& value) {
  return value ? ordered_json(*value) : ordered_json(nullptr);
}
ordered_json encodeValue(std::int64_t value) { return value; }
ordered_json encodeValue(const std::vector<std::string>& values) { return values; }
// The requires-clause removes these overloads for records with no toJSON, which field<> detects to
// leave that member's encoder null.
template <class T>
  requires requires(const T& v) { toJSON(v); }
ordered_json encodeValue(const std::vector<T>& values) {
  ordered_json list = ordered_json::array();
  for (const auto& v : values) list.push_back(toJSON(v));
  return list;
}
template <class T>
  requires requires(const T& v) { toJSON(v); }
ordered_json encodeValue(const T& value) {
  return toJSON(value);
}

// What WhenEmpty::omit leaves out: an empty text or list, an absent value; a number never.
template <class T>
bool isEmpty(const T& value) {
  // Chosen at compile time: strings and vectors by empty(), optionals by has_value(); anything
  // else, such as ThemeFile::Size, is never empty, so a size of 0 is still written.
  if constexpr (requires { value.empty(); }) return value.empty();
  else if constexpr (requires { value.has_value(); }) return !value.has_value();
  else return false;
}

// Whether an empty member is written (the record keeps its shape; an absent
// nullable one as null) or left out (an optional member).
enum class WhenEmpty { write, omit };

// One member of a record: its key, spelled here only, and how it travels.
template <class R>
struct Field {
  std::string_view key;
  WhenEmpty whenEmpty = WhenEmpty::write;
  // Plain function pointers filled from captureless lambdas, so whole field tables can be
  // constexpr arrays.
  Result<> (*decode)(const json& object, std::string_view key, R& out) = nullptr;
  void (*encode)(ordered_json& out, const Field& field, const R& in) = nullptr;  // null: decode-only
};

// Splits a member pointer into its record and member types, e.g. &DevStore::ID gives Record =
// DevStore and Type = std::string.
template <auto Member>
struct MemberOf;
template <class R, class T, T R::*Member>
struct MemberOf<Member> {
  using Record = R;
  using Type = T;
};

template <auto Member>
constexpr auto field(std::string_view key, WhenEmpty whenEmpty = WhenEmpty::write) {
  using R = typename MemberOf<Member>::Record;
  using T = typename MemberOf<Member>::Type;
  Field<R> f{key, whenEmpty};
  // Member is a template argument, so the lambda captures nothing and each instantiation gets its
  // own decoder for out.*Member.
  f.decode = [](const json& object, std::string_view k, R& out) { return decodeMember(object, k, out.*Member); };
  // Only members whose type has an encodeValue overload get an encoder;
  // TransferResponse::Transfer, a TransferInfo with no toJSON, stays decode-only.
  if constexpr (requires(const T& v) { encodeValue(v); }) {
    f.encode = [](ordered_json& out, const Field<R>& self, const R& in) {
      const T& value = in.*Member;
      if (self.whenEmpty == WhenEmpty::omit && isEmpty(value)) return;
      // operator[] appends a new key to the ordered_json, so output order follows the table's
      // field order.
      out[std::string(self.key)] = encodeValue(value);
    };
  }
  return f;
}

// Concatenates field tables in argument order; the size is the sum, e.g. kAppFields has 1 + 10 + 3
// + 5 = 19 fields.
template <class T, std::size_t... N>
constexpr std::array<T, (N + ...)> join(const std::array<T, N>&... parts) {
  std::array<T, (N + ...)> out{};
  // ranges::copy returns where it stopped writing, so each part starts right after the previous
  // one.
  auto next = out.begin();
  ((next = std::ranges::copy(parts, next).out), ...);
  return out;
}

template <class R, std::size_t N>
ordered_json encodeFields(const std::array<Field<R>, N>& fields, const R& in) {
  // Starts from an explicit object so a record whose members are all left out still encodes as {}
  // rather than null.
  ordered_json out = ordered_json::object();
  for (const auto& f : fields) {
    if (f.encode) f.encode(out, f, in);
  }
  return out;
}

// A record decodes from an object, `what` naming it when the value is something else.
template <class R, std::size_t N>
Result<> decodeFields(const std::array<Field<R>, N>& fields, std::string_view what, const json& in, R& out) {
  // Fails before any member is read when the value is neither object nor null; a later field's
  // failure returns at once, leaving earlier fields already written into `out`.
  if (auto r = expectObject(in, what); !r) return r;
  for (const auto& f : fields) {
    if (auto r = f.decode(in, f.key, out); !r) return r;
  }
  return {};
}

// Every store member uses WhenEmpty::write, so an encoded store always carries all nine keys.
constexpr std::array kStoreFields{
    field<&DevStore::ID>("id"),
    field<&DevStore::Name>("name"),
    field<&DevStore::Subdomain>("subdomain"),
    field<&DevStore::StoreType>("store_type"),
    field<&DevStore::PlanOverride>("plan_override"),
    field<&DevStore::Status>("status"),
    field<&DevStore::StoreURL>("store_url"),
    field<&DevStore::TenantID>("tenant_id"),
    field<&DevStore::LinkedTheme>("linked_theme_id"),
};

// Only published_at may be left out; the other eight keys are always written.
constexpr std::array kThemeFields{
    field<&StoreTheme::ID>("id"),
    field<&StoreTheme::Name>("name"),
    field<&StoreTheme::Role>("role"),
    field<&StoreTheme::Version>("version"),
    field<&StoreTheme::SourceType>("source_type"),
    field<&StoreTheme::Status>("status"),
    field<&StoreTheme::PublishedAt>("published_at", WhenEmpty::omit),
    field<&StoreTheme::CreatedAt>("created_at"),
    field<&StoreTheme::UpdatedAt>("updated_at"),
};

constexpr std::array kThemeFileFields{
    field<&ThemeFile::Key>("key"),
    field<&ThemeFile::Path>("path"),
    field<&ThemeFile::Size>("size"),
};

constexpr std::array kWebhookFields{
    field<&DeveloperAppWebhook::Topic>("topic"),
    field<&DeveloperAppWebhook::CallbackURL>("callback_url"),
};

// "type" is always written; the four other members appear only when non-empty.
constexpr std::array kExtensionFields{
    field<&DeveloperAppExtension::Type>("type"),
    field<&DeveloperAppExtension::Name>("name", WhenEmpty::omit),
    field<&DeveloperAppExtension::Handle>("handle", WhenEmpty::omit),
    field<&DeveloperAppExtension::TargetURL>("target_url", WhenEmpty::omit),
    field<&DeveloperAppExtension::Icon>("icon", WhenEmpty::omit),
};

// The members an app and its mutation share: "name", "handle" and the details,
// then (after the app's server-side members) the lists.
template <class App>
constexpr std::array<Field<App>, 10> appHead() {
  // "name" and "handle" use WhenEmpty::write, so toJSON of an app or mutation always has both
  // keys; toUpdateJSON relies on this.
  return {
      field<&App::Name>("name"),
      field<&App::Handle>("handle"),
      field<&App::Tagline>("tagline", WhenEmpty::omit),
      field<&App::Description>("description", WhenEmpty::omit),
      field<&App::AppURL>("app_url", WhenEmpty::omit),
      field<&App::EmbeddedURL>("embedded_url", WhenEmpty::omit),
      field<&App::SupportURL>("support_url", WhenEmpty::omit),
      field<&App::PrivacyURL>("privacy_url", WhenEmpty::omit),
      field<&App::IconURL>("icon_url", WhenEmpty::omit),
      field<&App::Distribution>("distribution", WhenEmpty::omit),
  };
}

template <class App>
constexpr std::array<Field<App>, 5> appLists() {
  return {
      field<&App::RedirectURLs>("redirect_urls", WhenEmpty::omit),
      field<&App::AllowedOrigins>("allowed_origins", WhenEmpty::omit),
      field<&App::RequestedScopes>("requested_scopes", WhenEmpty::omit),
      field<&App::WebhookSubscriptions>("webhook_subscriptions", WhenEmpty::omit),
      field<&App::Extensions>("extensions", WhenEmpty::omit),
  };
}

// Key order of an encoded app: "id", the shared head, the three server-side members, then the
// lists.
constexpr auto kAppFields = join(std::array{field<&DeveloperApp::ID>("id")}, appHead<DeveloperApp>(),
                                 std::array{
                                     field<&DeveloperApp::Status>("status", WhenEmpty::omit),
                                     field<&DeveloperApp::ClientID>("client_id", WhenEmpty::omit),
                                     field<&DeveloperApp::ClientSecret>("client_secret", WhenEmpty::omit),
                                 },
                                 appLists<DeveloperApp>());

// The same head and lists without the server-side members: 15 fields.
constexpr auto kMutationFields = join(appHead<DeveloperAppMutation>(), appLists<DeveloperAppMutation>());

// Answers we only read.
constexpr std::array kStoreListFields{field<&StoreListResponse::Stores>("stores")};
// The nested "store" decodes through fromJSON(DevStore) by way of record(), so its members follow
// kStoreFields.
constexpr std::array kStoreCreateFields{
    field<&StoreCreateResponse::Store>("store"),
    field<&StoreCreateResponse::StoreURL>("store_url"),
    field<&StoreCreateResponse::Message>("message"),
};
constexpr std::array kStoreGetFields{
    field<&StoreGetResponse::Store>("store"),
    field<&StoreGetResponse::StoreURL>("store_url"),
};
constexpr std::array kThemeListFields{field<&StoreThemesResponse::Themes>("themes")};
constexpr std::array kPreviewLinkFields{
    field<&PreviewLinkResponse::PreviewURL>("preview_url"),
    field<&PreviewLinkResponse::Token>("token"),
    field<&PreviewLinkResponse::ExpiresAt>("expires_at"),
    field<&PreviewLinkResponse::ExpiresIn>("expires_in"),
};
// Gives TransferInfo its own table so the nested "transfer" object decodes through
// fromJSON(TransferInfo).
constexpr std::array kTransferFields{field<&TransferInfo::Status>("status")};
constexpr std::array kTransferAnswerFields{
    field<&TransferResponse::Transfer>("transfer"),
    field<&TransferResponse::Message>("message"),
};
constexpr std::array kFileListFields{field<&FileListResponse::Files>("files")};

// True for an empty text as well as one made only of spaces, tabs and line breaks.
bool blank(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

}  // namespace

// Each public toJSON encodes through its table; nested records and record lists call back into
// these overloads through encodeValue.
ordered_json toJSON(const DevStore& store) { return encodeFields(kStoreFields, store); }
ordered_json toJSON(const StoreTheme& theme) { return encodeFields(kThemeFields, theme); }
ordered_json toJSON(const ThemeFile& file) { return encodeFields(kThemeFileFields, file); }
ordered_json toJSON(const DeveloperAppWebhook& webhook) { return encodeFields(kWebhookFields, webhook); }
ordered_json toJSON(const DeveloperAppExtension& extension) { return encodeFields(kExtensionFields, extension); }
ordered_json toJSON(const DeveloperApp& app) { return encodeFields(kAppFields, app); }
ordered_json toJSON(const DeveloperAppMutation& mutation) { return encodeFields(kMutationFields, mutation); }

ordered_json toJSON(const StoreThemeDetail& detail) {
  ordered_json out;
  // ordered_json keeps the platform's key order inside the theme object.
  const bool usable = !detail.ThemeRaw.empty() && support::checkJSONDepth(detail.ThemeRaw);
  // Empty raw text, text too deeply nested for support::checkJSONDepth, or text that fails to
  // parse all end as null; parse with allow_exceptions false returns a discarded value instead of
  // throwing, which the next step replaces.
  out["theme"] = usable ? ordered_json::parse(detail.ThemeRaw, nullptr, false) : ordered_json(nullptr);
  if (out["theme"].is_discarded()) out["theme"] = nullptr;
  out["role"] = detail.Role;
  return out;
}

// An update must say what it empties: left out, a member keeps its value on the platform.
ordered_json toUpdateJSON(const DeveloperAppMutation& mutation, const DeveloperApp& current) {
  // full holds every non-empty member plus name and handle, in mutation field order.
  const ordered_json full = toJSON(mutation);
  ordered_json body;  // rebuilt so that emptied members keep their place in record order
  // A member toJSON left out is empty in the mutation; send it empty when the app has a value.
  auto put = [&](const char* key, bool currentHasValue, const ordered_json& empty) {
    // A key toJSON wrote is copied as is; name and handle pass false because toJSON always writes
    // them.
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
  // Example: mutation Tagline "" with current Tagline "Fast" writes "tagline": ""; if both are
  // empty the key stays out. The calls follow kMutationFields order, so body keeps that key order.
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
  // body is always an object, since name and handle are always put.
  return body;
}

Result<> fromJSON(const json& j, DevStore& out) { return decodeFields(kStoreFields, "a store", j, out); }
Result<> fromJSON(const json& j, StoreTheme& out) { return decodeFields(kThemeFields, "a theme", j, out); }
Result<> fromJSON(const json& j, StoreListResponse& out) {
  return decodeFields(kStoreListFields, "a store list", j, out);
}
Result<> fromJSON(const json& j, StoreCreateResponse& out) {
  return decodeFields(kStoreCreateFields, "a store creation answer", j, out);
}
Result<> fromJSON(const json& j, StoreGetResponse& out) {
  return decodeFields(kStoreGetFields, "a store answer", j, out);
}
Result<> fromJSON(const json& j, StoreThemesResponse& out) {
  return decodeFields(kThemeListFields, "a theme list", j, out);
}
Result<> fromJSON(const json& j, PreviewLinkResponse& out) {
  return decodeFields(kPreviewLinkFields, "a preview link", j, out);
}
Result<> fromJSON(const json& j, TransferInfo& out) { return decodeFields(kTransferFields, "a transfer", j, out); }
Result<> fromJSON(const json& j, TransferResponse& out) {
  return decodeFields(kTransferAnswerFields, "a transfer answer", j, out);
}
Result<> fromJSON(const json& j, ThemeFile& out) { return decodeFields(kThemeFileFields, "a theme file", j, out); }
Result<> fromJSON(const json& j, FileListResponse& out) {
  return decodeFields(kFileListFields, "a file list", j, out);
}
Result<> fromJSON(const json& j, DeveloperAppWebhook& out) {
  return decodeFields(kWebhookFields, "a webhook subscription", j, out);
}
Result<> fromJSON(const json& j, DeveloperAppExtension& out) {
  return decodeFields(kExtensionFields, "an extension", j, out);
}
Result<> fromJSON(const json& j, DeveloperApp& out) { return decodeFields(kAppFields, "an app", j, out); }

// A null document decodes to an empty list; otherwise items decode in order and the first bad
// item's error is returned, with earlier apps kept in `out`.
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
  // An empty or whitespace-only body gets this fixed message before support::parseJSON runs.
  if (blank(text)) return fail("unexpected end of JSON input");
  return support::parseJSON(text);
}

Result<StoreThemeDetail> decodeStoreThemeDetail(std::string_view source) {
  // The whole text is parsed first because rawMember requires valid JSON; the raw "theme" is read
  // only after parsing and the object and "role" checks succeed.
  auto j = parseJSON(source);
  if (!j) return std::unexpected(j.error());
  StoreThemeDetail out;
  if (auto r = all([&] { return expectObject(*j, "a theme detail"); },
                   [&] { return text(*j, "role", out.Role); });
      !r)
    return std::unexpected(r.error());
  // A missing "theme" leaves ThemeRaw empty, which toJSON(StoreThemeDetail) later writes as null.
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
  // Same extraction as decodeStoreThemeDetail: a missing member gives an empty ThemeRaw.
  out.ThemeRaw = rawMember(source, "theme").value_or("");
  return out;
}

}  // namespace quorva::api
