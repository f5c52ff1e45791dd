// The app manifest. The first byte picks the mode: the rest is either a
// manifest file's text (read; what reads is written and read back), or a
// record's fields cut at NUL bytes (written when valid, then read back). In
// both, what comes back must equal what was written, bytes that are not
// UTF-8 read as U+FFFD.

#include <filesystem>
#include <fstream>

#include "fuzz_target.h"
#include "fuzz_limits.h"
#include "manifest/manifest.h"
#include "support/utf8.h"

namespace {

namespace fs = std::filesystem;
using namespace quorva::manifest;


// Decodes one rune at a time: a valid rune is copied as is, each invalid one becomes the three
// bytes of U+FFFD, and the input always advances by the rune's width.
std::string utf8(std::string_view s) {
  std::string out;
  while (!s.empty()) {
    const auto rune = quorva::support::decodeRune(s);
    if (rune.valid) {
      out += s.substr(0, rune.width);
    } else {
      out += "\xEF\xBF\xBD";
    }
    s.remove_prefix(rune.width);
  }
  return out;
}

// Item by item, keeping count and order, so list lengths still compare equal after the conversion.
std::vector<std::string> utf8(const std::vector<std::string>& items) {
  std::vector<std::string> out;
  for (const auto& item : items) out.push_back(utf8(item));
  return out;
}

// The record as a TOML file must carry it: every text made UTF-8, and an
// empty table left out (it reads back absent, as the layout intends).
Manifest asStored(const Manifest& m) {
  Manifest s = m;
  if (s.Access && s.Access->Scopes.empty()) s.Access.reset();
  // Auth is dropped only when both lists are empty; with one list filled the table stays and the
  // other list must read back empty.
  if (s.Auth && s.Auth->RedirectURLs.empty() && s.Auth->AllowedOrigins.empty()) s.Auth.reset();
  for (std::string* field : {&s.Name, &s.Handle, &s.Tagline, &s.Description, &s.Distribution, &s.IconURL, &s.AppURL,
                             &s.EmbeddedURL, &s.SupportURL, &s.PrivacyURL}) {
    *field = utf8(*field);
  }
  if (s.Access) s.Access->Scopes = utf8(s.Access->Scopes);
  if (s.Auth) {
    s.Auth->RedirectURLs = utf8(s.Auth->RedirectURLs);
    s.Auth->AllowedOrigins = utf8(s.Auth->AllowedOrigins);
  }
  for (auto& w : s.Webhooks) {
    w.Topic = utf8(w.Topic);
    w.CallbackURL = utf8(w.CallbackURL);
  }
  for (auto& e : s.Extensions) {
    for (std::string* field : {&e.Type, &e.Name, &e.Handle, &e.TargetURL, &e.Icon}) *field = utf8(*field);
  }
  return s;
}

// The first difference between two records, empty when there is none.
std::string difference(const Manifest& a, const Manifest& b) {
  // Equality uses the whole strings; only the message cuts each side to 200 bytes.
  auto text = [](std::string_view what, const std::string& x, const std::string& y) {
    return x == y ? std::string() : std::string(what) + ": \"" + x.substr(0, 200) + "\" != \"" + y.substr(0, 200) + "\"";
  };
  auto list = [&](std::string_view what, const std::vector<std::string>& x, const std::vector<std::string>& y) {
    // A length mismatch is reported before any item is looked at.
    if (x.size() != y.size()) return std::string(what) + ": lengths differ";
    for (std::size_t i = 0; i < x.size(); ++i) {
      if (auto d = text(what, x[i], y[i]); !d.empty()) return d;
    }
    return std::string();
  };
  // Every comparison is made up front and the first non-empty one is returned, so this order
  // decides what is reported: plain fields, then access, auth, webhooks, extensions.
  std::vector<std::string> found = {
      text("name", a.Name, b.Name), text("handle", a.Handle, b.Handle), text("tagline", a.Tagline, b.Tagline),
      text("description", a.Description, b.Description), text("distribution", a.Distribution, b.Distribution),
      text("icon_url", a.IconURL, b.IconURL), text("app_url", a.AppURL, b.AppURL),
      text("embedded_url", a.EmbeddedURL, b.EmbeddedURL), text("support_url", a.SupportURL, b.SupportURL),
      text("privacy_url", a.PrivacyURL, b.PrivacyURL)};
  if (a.Access.has_value() != b.Access.has_value()) found.push_back("[access] present on one side only");
  if (a.Access && b.Access) found.push_back(list("scopes", a.Access->Scopes, b.Access->Scopes));
  if (a.Auth.has_value() != b.Auth.has_value()) found.push_back("[auth] present on one side only");
  if (a.Auth && b.Auth) {
    found.push_back(list("redirect_urls", a.Auth->RedirectURLs, b.Auth->RedirectURLs));
    found.push_back(list("allowed_origins", a.Auth->AllowedOrigins, b.Auth->AllowedOrigins));
  }
  // Differing counts are recorded first, but the common prefix is still compared item by item.
  if (a.Webhooks.size() != b.Webhooks.size()) found.push_back("webhook counts differ");
  for (std::size_t i = 0; i < std::min(a.Webhooks.size(), b.Webhooks.size()); ++i) {
    found.push_back(text("webhook topic", a.Webhooks[i].Topic, b.Webhooks[i].Topic));
    found.push_back(text("webhook callback_url", a.Webhooks[i].CallbackURL, b.Webhooks[i].CallbackURL));
  }
  if (a.Extensions.size() != b.Extensions.size()) found.push_back("extension counts differ");
  for (std::size_t i = 0; i < std::min(a.Extensions.size(), b.Extensions.size()); ++i) {
    const auto& x = a.Extensions[i];
    const auto& y = b.Extensions[i];
    found.push_back(text("extension type", x.Type, y.Type));
    found.push_back(text("extension name", x.Name, y.Name));
    found.push_back(text("extension handle", x.Handle, y.Handle));
    found.push_back(text("extension target_url", x.TargetURL, y.TargetURL));
    found.push_back(text("extension icon", x.Icon, y.Icon));
  }
  for (auto& d : found) {
    if (!d.empty()) return d;
  }
  return {};
}

std::vector<std::string> splitOn(std::string_view text, char separator) {
  std::vector<std::string> out;
  // Unlike splitOnNul, empty text gives no items, so an empty part means an empty list rather than
  // one empty string; "a\x01" still gives "a" and "".
  if (text.empty()) return out;
  while (true) {
    const auto at = text.find(separator);
    out.emplace_back(text.substr(0, at));
    if (at == std::string_view::npos) return out;
    text.remove_prefix(at + 1);
  }
}

// Fields in declaration order; lists split at \x01, list items' fields at \x02.
Manifest fromFields(std::string_view text) {
  const auto parts = quorva::fuzz::splitOnNul(text);
  auto part = [&](std::size_t i) { return i < parts.size() ? parts[i] : std::string(); };
  Manifest m;
  std::string* fields[] = {&m.Name, &m.Handle, &m.Tagline, &m.Description, &m.Distribution,
                           &m.IconURL, &m.AppURL, &m.EmbeddedURL, &m.SupportURL, &m.PrivacyURL};
  for (std::size_t i = 0; i < std::size(fields); ++i) *fields[i] = part(i);
  // Access exists only when an eleventh part was given, even an empty one: "n\0h" leaves both
  // tables absent, while ten NULs give eleven parts and an Access with no scopes.
  if (parts.size() > 10) m.Access = Access{splitOn(parts[10], '\x01')};
  // Auth needs a twelfth part; allowed origins come from the thirteenth or are empty when it is
  // absent.
  if (parts.size() > 11) m.Auth = Auth{splitOn(parts[11], '\x01'), splitOn(part(12), '\x01')};
  for (const auto& item : splitOn(part(13), '\x01')) {
    auto f = splitOn(item, '\x02');
    // Missing fields of an item are padded with empty strings and extra ones dropped, so
    // "topic\x02url\x02more" keeps "topic" and "url".
    f.resize(2);
    m.Webhooks.push_back({f[0], f[1]});
  }
  for (const auto& item : splitOn(part(14), '\x01')) {
    auto f = splitOn(item, '\x02');
    f.resize(5);
    m.Extensions.push_back({f[0], f[1], f[2], f[3], f[4]});
  }
  return m;
}

void writeThenRead(const Manifest& m) {
  const fs::path file = quorva::fuzz::scratchDir() / "written.toml";
  // A fixed file in the scratch directory, overwritten by each input; any record that got here
  // must write without error.
  const auto written = Write(file, m);
  FUZZ_CHECK(written.has_value(), written.error().message);
  const auto back = Read(file);
  // On a failed read the rendered record is printed so the text that did not read back can be
  // seen.
  FUZZ_CHECK(back.has_value(), back.error().message + "\n" + Render(m));
  // Compared against the record as the file can hold it, not the record as given, so invalid UTF-8
  // and empty tables are not counted as differences.
  const std::string differs = difference(asStored(m), *back);
  FUZZ_CHECK(differs.empty(), differs);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first byte picks the mode, so an empty input has nothing to run.
  if (size == 0) return 0;
  const std::string_view text = quorva::fuzz::asText(data + 1, size - 1);
  // An odd first byte means NUL-cut fields; only records that Validate accepts are written, as the
  // writer is not asked to store invalid ones.
  if (data[0] & 1) {
    const Manifest m = fromFields(text);
    if (Validate(m)) writeThenRead(m);
    return 0;
  }
  const fs::path file = quorva::fuzz::scratchDir() / "input.toml";
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  // A file that fails to read is fine; only a file that reads must survive being written and read
  // again.
  const auto read = Read(file);
  if (read) writeThenRead(*read);
  return 0;
}

std::vector<std::string> fuzzLimitInputs() {
  using namespace quorva::fuzz;
  const std::string bad = overlongAndSurrogateForms();
  const std::string head = "name = \"n\"\nhandle = \"h\"\n";
  // Field inputs start with \x01, an odd byte, to take the fields mode; pop_back drops the NUL
  // after the last field.
  auto fields = [](std::initializer_list<std::string> list) {
    std::string out = "\x01";
    for (const auto& f : list) out += f + '\0';
    out.pop_back();
    return out;
  };
  // The inputs that start with a NUL byte take the text mode, since NUL is even.
  return {
      std::string(1, '\0') + head + "description = " + nested("[", "]") + "\n",
      std::string(1, '\0') + head + "x = " + nested("{a=", "}") + "\n",
      std::string(1, '\0') + head + repeated("[access]\n", kLongLineBytes),
      std::string(1, '\0') + head + "description = \"" + repeated("d", kLongLineBytes) + "\"\n",
      std::string(1, '\0') + head + "description = \"\"\"" + repeated("\\\n", kLongLineBytes) + "\"\"\"\n",
      std::string(1, '\0') + head + "tagline = \"" + bad + "\"\n",
      std::string(1, '\0') + head + "tagline = \"\\ud800\"\n",
      std::string(1, '\0') + head + "[" + longPath() + "]\n",
      fields({"n", "h", bad, repeated("d", kLongLineBytes)}),
      fields({"n", "h", "t", "d", "public", "https://x/" + longPath(), "", "", "", "", "read_orders",
              repeated("https://r\x01", kLongLineBytes / 4), bad}),
      fields({bad, "h", "", "", "", "", "", "", "", "", "", "", "", "", bad + "\x02" + bad + "\x02" + bad}),
  };
}
