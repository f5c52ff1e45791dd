// quorva.app.toml: validation, the fixed layout, quoting, reading, finding.
// Every file Write produces here is read back by Python's tomllib.

#include "manifest/manifest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "testkit/testkit.h"

namespace quorva::manifest {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The whole message Validate gives for a bad handle. The validation, read and write tests all
// match against it exactly.
const std::string kHandleRule =
    "`handle` must be lowercase, alphanumeric, and may contain hyphens (e.g. cod-verification)";

// Only the two fields that Validate requires are set.
Manifest minimal() { return Manifest{.Name = "Cod", .Handle = "cod"}; }

// The file as tomllib reads it, compared field by field with the record.
void expectTomllibReads(const fs::path& path, const Manifest& m) {
  // Parses the JSON that testkit builds from tomllib's reading of the file. A field left empty in
  // the record must be absent as a key, not written as an empty string.
  const json t = json::parse(testkit::tomllibAsJSON(path));
  auto text = [&](const char* key, const std::string& want) {
    SCOPED_TRACE(key);
    if (want.empty()) {
      EXPECT_FALSE(t.contains(key));
    } else {
      ASSERT_TRUE(t.contains(key));
      EXPECT_EQ(t[key].get<std::string>(), want);
    }
  };
  text("name", m.Name);
  text("handle", m.Handle);
  text("tagline", m.Tagline);
  text("description", m.Description);
  text("distribution", m.Distribution);
  text("icon_url", m.IconURL);
  text("app_url", m.AppURL);
  text("embedded_url", m.EmbeddedURL);
  text("support_url", m.SupportURL);
  text("privacy_url", m.PrivacyURL);
  // An Access with no scopes is expected to leave no [access] table, which matches Render's "empty
  // tables are not written" case.
  if (m.Access && !m.Access->Scopes.empty()) {
    EXPECT_EQ(t["access"]["scopes"].get<std::vector<std::string>>(), m.Access->Scopes);
  } else {
    EXPECT_FALSE(t.contains("access"));
  }
  // [auth] is expected only when at least one of its lists is non-empty. A list missing inside the
  // table reads as empty, through value() with an empty default.
  if (m.Auth && !(m.Auth->RedirectURLs.empty() && m.Auth->AllowedOrigins.empty())) {
    EXPECT_EQ(t["auth"].value("redirect_urls", std::vector<std::string>{}), m.Auth->RedirectURLs);
    EXPECT_EQ(t["auth"].value("allowed_origins", std::vector<std::string>{}), m.Auth->AllowedOrigins);
  } else {
    EXPECT_FALSE(t.contains("auth"));
  }
  // Arrays of tables are compared index by index, so Write must keep their order. A missing array
  // counts as size zero.
  ASSERT_EQ(t.value("webhooks", json::array()).size(), m.Webhooks.size());
  for (std::size_t i = 0; i < m.Webhooks.size(); ++i) {
    EXPECT_EQ(t["webhooks"][i].value("topic", ""), m.Webhooks[i].Topic);
    EXPECT_EQ(t["webhooks"][i].value("callback_url", ""), m.Webhooks[i].CallbackURL);
  }
  ASSERT_EQ(t.value("extensions", json::array()).size(), m.Extensions.size());
  for (std::size_t i = 0; i < m.Extensions.size(); ++i) {
    const json& e = t["extensions"][i];
    EXPECT_EQ(e.value("type", ""), m.Extensions[i].Type);
    EXPECT_EQ(e.value("name", ""), m.Extensions[i].Name);
    EXPECT_EQ(e.value("handle", ""), m.Extensions[i].Handle);
    EXPECT_EQ(e.value("target_url", ""), m.Extensions[i].TargetURL);
    EXPECT_EQ(e.value("icon", ""), m.Extensions[i].Icon);
  }
}

// Compares every field, including whether each optional table is present at all. Read must
// therefore give back exactly what Write was given.
void expectEqual(const Manifest& a, const Manifest& b) {
  EXPECT_EQ(a.Name, b.Name);
  EXPECT_EQ(a.Handle, b.Handle);
  EXPECT_EQ(a.Tagline, b.Tagline);
  EXPECT_EQ(a.Description, b.Description);
  EXPECT_EQ(a.Distribution, b.Distribution);
  EXPECT_EQ(a.IconURL, b.IconURL);
  EXPECT_EQ(a.AppURL, b.AppURL);
  EXPECT_EQ(a.EmbeddedURL, b.EmbeddedURL);
  EXPECT_EQ(a.SupportURL, b.SupportURL);
  EXPECT_EQ(a.PrivacyURL, b.PrivacyURL);
  // ASSERT rather than EXPECT stops the test before b.Access is dereferenced when only a holds a
  // value.
  ASSERT_EQ(a.Access.has_value(), b.Access.has_value());
  if (a.Access) {
    EXPECT_EQ(a.Access->Scopes, b.Access->Scopes);
  }
  ASSERT_EQ(a.Auth.has_value(), b.Auth.has_value());
  if (a.Auth) {
    EXPECT_EQ(a.Auth->RedirectURLs, b.Auth->RedirectURLs);
    EXPECT_EQ(a.Auth->AllowedOrigins, b.Auth->AllowedOrigins);
  }
  ASSERT_EQ(a.Webhooks.size(), b.Webhooks.size());
  for (std::size_t i = 0; i < a.Webhooks.size(); ++i) {
    EXPECT_EQ(a.Webhooks[i].Topic, b.Webhooks[i].Topic);
    EXPECT_EQ(a.Webhooks[i].CallbackURL, b.Webhooks[i].CallbackURL);
  }
  ASSERT_EQ(a.Extensions.size(), b.Extensions.size());
  for (std::size_t i = 0; i < a.Extensions.size(); ++i) {
    EXPECT_EQ(a.Extensions[i].Type, b.Extensions[i].Type);
    EXPECT_EQ(a.Extensions[i].Name, b.Extensions[i].Name);
    EXPECT_EQ(a.Extensions[i].Handle, b.Extensions[i].Handle);
    EXPECT_EQ(a.Extensions[i].TargetURL, b.Extensions[i].TargetURL);
    EXPECT_EQ(a.Extensions[i].Icon, b.Extensions[i].Icon);
  }
}

// A record that breaks several rules is expected to report only the first one. Name is checked
// before handle, and scopes before webhooks.
TEST(Validate, RulesInOrderWithTheirMessages) {
  struct Case {
    std::string name;
    Manifest m;
    std::string want;  // "" for valid
  };
  auto withHandle = [](std::string h) { return Manifest{.Name = "N", .Handle = std::move(h)}; };
  auto withScopes = [](std::vector<std::string> s) {
    return Manifest{.Name = "N", .Handle = "n", .Access = Access{std::move(s)}};
  };
  // Handles allow a leading digit and doubled hyphens, but not a hyphen at either end, upper case,
  // or bytes outside ASCII. Handles are not trimmed, yet an all-blank handle reports as missing.
  // Scopes accept "_" but no digits or capitals. The bad scope is quoted with C-style escapes such
  // as \x01. Webhooks are numbered from 1, and a callback of one space still counts as present.
  const Case cases[] = {
      {"plain handle", withHandle("cod-verification"), ""},
      {"double hyphen", withHandle("a--b"), ""},
      {"leading digit", withHandle("9lives"), ""},
      {"leading hyphen", withHandle("-ab"), kHandleRule},
      {"trailing hyphen", withHandle("ab-"), kHandleRule},
      {"upper case", withHandle("My-app"), kHandleRule},
      {"underscore", withHandle("my_app"), kHandleRule},
      {"inner space", withHandle("my app"), kHandleRule},
      {"handle not trimmed", withHandle(" ab"), kHandleRule},
      {"non-ASCII", withHandle("café"), kHandleRule},
      {"blank handle", withHandle("   "), "manifest is missing `handle`"},
      {"blank name first", Manifest{.Name = " \t", .Handle = "BAD"}, "manifest is missing `name`"},
      {"name with spaces kept", Manifest{.Name = " Shop ", .Handle = "shop"}, ""},
      {"scopes", withScopes({"read_orders", "_"}), ""},
      {"scope with digit", withScopes({"read_orders", "read_orders2"}),
       "invalid scope \"read_orders2\" — use snake_case (e.g. read_orders)"},
      {"scope upper case", withScopes({"Read_orders"}),
       "invalid scope \"Read_orders\" — use snake_case (e.g. read_orders)"},
      {"empty scope", withScopes({""}), "invalid scope \"\" — use snake_case (e.g. read_orders)"},
      {"scope quoted with escapes", withScopes({"a\x01\"b"}),
       "invalid scope \"a\\x01\\\"b\" — use snake_case (e.g. read_orders)"},
      {"blank callback counts", Manifest{.Name = "N", .Handle = "n", .Webhooks = {{"orders/create", " "}}}, ""},
      {"third webhook without topic",
       Manifest{.Name = "N", .Handle = "n", .Webhooks = {{"a", "u"}, {"b", "u"}, {"", "u"}}},
       "webhook #3 is missing `topic` or `callback_url`"},
      {"scopes before webhooks",
       Manifest{.Name = "N", .Handle = "n", .Access = Access{{"X"}}, .Webhooks = {{"", ""}}},
       "invalid scope \"X\" — use snake_case (e.g. read_orders)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = Validate(c.m);
    // An empty want stands for success, so one comparison covers both outcomes.
    EXPECT_EQ(r ? "" : r.error().message, c.want);
  }
}

TEST(Render, FixedLayout) {
  struct Case {
    std::string name;
    Manifest m;
    std::string want;
  };
  // The second extension is default-constructed, so Render writes only its bare [[extensions]]
  // header.
  Manifest full{
      .Name = "Cod",
      .Handle = "cod",
      .Tagline = "T",
      .Description = "D",
      .Distribution = "public",
      .IconURL = "https://i",
      .AppURL = "https://a",
      .EmbeddedURL = "https://e",
      .SupportURL = "https://s",
      .PrivacyURL = "https://p",
      .Access = Access{{"read_orders", "write_webhooks"}},
      .Auth = Auth{{}, {"https://o"}},
      .Webhooks = {{"orders/create", "https://w"}},
      .Extensions = {{"admin_link", "", "x", "", "i.png"}, {}},
  };
  Manifest urlOnly = minimal();
  urlOnly.AppURL = "http://localhost:3000";
  Manifest accessOnly = minimal();
  accessOnly.Access = Access{{"read_orders"}};
  Manifest emptyTables = minimal();
  emptyTables.Access = Access{};
  emptyTables.Auth = Auth{};
  // Name and handle always end with an empty line, and the URL group follows it. Each table is
  // preceded by an empty line, which gives two in a row when there are no URLs. Empty fields,
  // empty lists and empty tables are left out. In "everything", [auth] holds only allowed_origins
  // because redirect_urls is empty.
  const Case cases[] = {
      {"name and handle", minimal(), "name = \"Cod\"\nhandle = \"cod\"\n\n"},
      {"URL line ends the file", urlOnly, "name = \"Cod\"\nhandle = \"cod\"\n\napp_url = \"http://localhost:3000\"\n"},
      {"two empty lines before access", accessOnly,
       "name = \"Cod\"\nhandle = \"cod\"\n\n\n[access]\nscopes = [\"read_orders\"]\n"},
      {"empty tables are not written", emptyTables, "name = \"Cod\"\nhandle = \"cod\"\n\n"},
      {"everything", full,
       "name = \"Cod\"\nhandle = \"cod\"\ntagline = \"T\"\ndescription = \"D\"\ndistribution = \"public\"\n"
       "icon_url = \"https://i\"\n\napp_url = \"https://a\"\nembedded_url = \"https://e\"\n"
       "support_url = \"https://s\"\nprivacy_url = \"https://p\"\n\n[access]\n"
       "scopes = [\"read_orders\", \"write_webhooks\"]\n\n[auth]\nallowed_origins = [\"https://o\"]\n\n"
       "[[webhooks]]\ntopic = \"orders/create\"\ncallback_url = \"https://w\"\n\n"
       "[[extensions]]\ntype = \"admin_link\"\nhandle = \"x\"\nicon = \"i.png\"\n\n[[extensions]]\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Render(c.m), c.want);
  }
}

TEST(Quote, EscapesWhatTomlNeedsAndWhatIsNotPrintable) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "\"plain\""},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("\x00\x07\x1f\x7f", 4), R"("\u0000\u0007\u001f\u007f")"},
      {"\u200b\u00ad", R"("\u200b\u00ad")"},   // format characters
      {"\U000F0000", R"("\U000f0000")"},       // private use above U+FFFF
      {"café 日本 😀", "\"café 日本 😀\""},     // printable, kept
      {"\u00a0", R"("\u00a0")"},               // a space other than the ASCII one
      {"a\xff" "b", "\"a\uFFFDb\""},           // not UTF-8: replaced, the file stays UTF-8
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(quote(in), want) << in;
  // An empty list joins to an empty string; items are separated by ", ".
  EXPECT_EQ(joinQuoted({}), "");
  EXPECT_EQ(joinQuoted({"a", "b\"c"}), R"("a", "b\"c")");
}

// Each test gets its own temporary directory, and path() names the manifest file inside it.
class ManifestFile : public ::testing::Test {
 protected:
  fs::path path() const { return dir / std::string(kFileName); }
  testkit::TempDir dir;
};

TEST_F(ManifestFile, WrittenFilesReadBackThroughTomllibAndRead) {
  std::vector<Manifest> cases;
  cases.push_back(minimal());
  // This record covers spaces around the name, quotes and backslashes, control characters, CRLF, a
  // zero-width character, a repeated scope, a blank callback, and an extension with only its icon
  // set.
  cases.push_back(Manifest{
      .Name = " Quote \" and \\ back ",
      .Handle = "q-1",
      .Tagline = "tab\there\u0007bell",
      .Description = "line one\nline two\r\n\u200b zero-width, 日本語, 😀",
      .Distribution = "private",
      .IconURL = "https://cdn.example/icon.png?a=1&b=<2>",
      .AppURL = "http://localhost:3000",
      .EmbeddedURL = "http://localhost:3000/embed",
      .SupportURL = "mailto:help@example.com",
      .PrivacyURL = "https://example.com/privacy",
      .Access = Access{{"read_orders", "write_webhooks", "read_orders"}},
      .Auth = Auth{{"http://localhost:8080/cb", "x\"y"}, {}},
      .Webhooks = {{"orders/create", "https://h/1"}, {"app/uninstalled", " "}},
      .Extensions = {{"admin_link", "Link", "link", "https://t", ""}, {"", "", "", "", "icon.svg"}},
  });
  for (const auto& m : cases) {
    SCOPED_TRACE(m.Name);
    ASSERT_TRUE(Write(path(), m).has_value());
    expectTomllibReads(path(), m);
    // Read must return the record unchanged, so it neither trims the name nor removes the repeated
    // scope.
    auto back = Read(path());
    ASSERT_TRUE(back.has_value()) << back.error().message;
    expectEqual(*back, m);
  }
}

// An empty Access or Auth is not written, so Read reports it as absent. The round trip turns an
// empty table into no table.
TEST_F(ManifestFile, EmptyTablesReadBackAbsentAndUnknownKeysAreDropped) {
  Manifest m = minimal();
  m.Access = Access{};
  m.Auth = Auth{};
  ASSERT_TRUE(Write(path(), m).has_value());
  auto back = Read(path());
  ASSERT_TRUE(back.has_value());
  EXPECT_FALSE(back->Access.has_value());
  EXPECT_FALSE(back->Auth.has_value());

  // An empty table in the file is a present table.
  testkit::writeFile(path(), "name = \"N\"\nhandle = \"n\"\nversion = 3\n[access]\n[auth]\n[extra]\nx = 1\n");
  back = Read(path());
  ASSERT_TRUE(back.has_value()) << back.error().message;
  ASSERT_TRUE(back->Access.has_value());
  EXPECT_TRUE(back->Access->Scopes.empty());
  EXPECT_TRUE(back->Auth.has_value());
  // Writing the result drops the unknown keys and the empty tables, which leaves only name and
  // handle.
  ASSERT_TRUE(Write(path(), *back).has_value());
  EXPECT_EQ(testkit::readFile(path()), "name = \"N\"\nhandle = \"n\"\n\n");

  // Inline forms of the tables read the same as the long forms.
  testkit::writeFile(path(), "name = 'N'\nhandle = \"n\"\naccess = { scopes = ['a'] }\n"
                             "webhooks = [{ topic = 't', callback_url = 'u' }]\n");
  back = Read(path());
  ASSERT_TRUE(back.has_value()) << back.error().message;
  EXPECT_EQ(back->Access->Scopes, std::vector<std::string>{"a"});
  ASSERT_EQ(back->Webhooks.size(), 1u);
  EXPECT_EQ(back->Webhooks[0].CallbackURL, "u");
}

TEST_F(ManifestFile, BadFilesFailWithTheParseMessage) {
  struct Case {
    std::string name;
    std::string content;
    std::string want;  // the whole message, or its start when `prefix`
    bool prefix = false;
  };
  // Every parse or read failure carries this prefix. Validation failures do not, as the last two
  // cases show.
  const std::string p = "parse quorva.app.toml: ";
  // The TOML reader's syntax errors are matched only up to "line N, column", because the text
  // after that comes from the reader. Type errors name the line, the key and both types. The empty
  // file parses and then fails validation on its missing name.
  const Case cases[] = {
      {"syntax error", "name = \"a\"\nhandle = \n", p + "line 2, column", true},
      {"unterminated string", "name = \"a\n", p + "line 1, column", true},
      {"number for name", "name = 5\nhandle = \"h\"\n", p + "line 1: `name` must be a string, not an integer"},
      {"string for scopes", "name = \"n\"\nhandle = \"h\"\n[access]\nscopes = \"read_orders\"\n",
       p + "line 4: `scopes` must be an array of strings, not a string"},
      {"number in scopes", "name = \"n\"\nhandle = \"h\"\n[access]\nscopes = [\"a\", 2]\n",
       p + "line 4: `scopes` must be an array of strings, not an integer"},
      {"access not a table", "name = \"n\"\nhandle = \"h\"\naccess = [\"read\"]\n",
       p + "line 3: `access` must be a table, not an array"},
      {"webhooks as a table", "name = \"n\"\nhandle = \"h\"\n[webhooks]\ntopic = \"t\"\n",
       p + "line 3: `webhooks` must be an array of tables, not a table"},
      {"extension field type", "name = \"n\"\nhandle = \"h\"\n[[extensions]]\nicon = true\n",
       p + "line 4: `icon` must be a string, not a boolean"},
      {"not UTF-8", "name = \"caf\xe9\"\nhandle = \"h\"\n", p + "line 1, column", true},
      {"duplicate key", "name = \"a\"\nname = \"b\"\nhandle = \"h\"\n", p + "line 2, column", true},
      // Letters the TOML reader's blank test once sent into undefined behaviour.
      {"letter where a key starts", "name = \"n\"\n\u00ff\u00fe\n", p + "line 2, column", true},
      {"Arabic ligature after a value", "name = \"n\" \ufc00\n", p + "line 1, column", true},
      // A header the TOML reader once asserted could not occur.
      {"table header without a key", "name = \"n\"\n[*x]\n", p + "line 2, column", true},
      {"valid TOML, invalid manifest", "name = \"n\"\nhandle = \"Bad\"\n", kHandleRule},
      {"empty file", "", "manifest is missing `name`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::writeFile(path(), c.content);
    auto r = Read(path());
    ASSERT_FALSE(r.has_value());
    if (c.prefix) {
      EXPECT_THAT(r.error().message, StartsWith(c.want));
    } else {
      EXPECT_EQ(r.error().message, c.want);
    }
  }
}

TEST_F(ManifestFile, MissingDirectoryAndHugeFilesFailCleanly) {
  auto missing = Read(path());
  ASSERT_FALSE(missing.has_value());
  // The message ends with the path and the system's error text for the failed open.
  EXPECT_EQ(missing.error().message, "parse quorva.app.toml: open " + path().string() + ": no such file or directory");

  // A directory opens but fails at the read step, so its message says "read" rather than "open".
  fs::create_directory(path());
  auto directory = Read(path());
  ASSERT_FALSE(directory.has_value());
  EXPECT_THAT(directory.error().message, StartsWith("parse quorva.app.toml: read "));
  fs::remove(path());

  // Ten megabytes of description read as they are.
  const std::string big(10 * 1024 * 1024, 'x');
  testkit::writeFile(path(), "name = \"n\"\nhandle = \"h\"\ndescription = \"" + big + "\"\n");
  auto large = Read(path());
  ASSERT_TRUE(large.has_value()) << large.error().message.substr(0, 200);
  EXPECT_EQ(large->Description.size(), big.size());

  // Ten megabytes of nesting are refused, not recursed into.
  const std::size_t depth = 5 * 1024 * 1024;
  testkit::writeFile(path(), "name = " + std::string(depth, '[') + std::string(depth, ']') + "\n");
  auto deep = Read(path());
  ASSERT_FALSE(deep.has_value());
  EXPECT_THAT(deep.error().message, StartsWith("parse quorva.app.toml: line 1"));
  // A quarter as many unclosed braces must fail as well.
  testkit::writeFile(path(), "name = " + std::string(depth / 4, '{') + "\n");
  EXPECT_FALSE(Read(path()).has_value());
}

// 150,000 dotted key parts in 300 KB overflowed the stack inside the TOML reader;
// a FIFO hung every command that reads the manifest.
TEST_F(ManifestFile, DeepKeysOversizedFilesAndFIFOsAreRefusedBeforeParsing) {
  std::string parts;
  // The loop gives 150,000 "a." pieces, so the key has 150,001 parts, far over the 64-part limit.
  // The fixed message carries no line, because the check runs before the TOML reader.
  for (int i = 0; i < 150000; ++i) parts += "a.";
  testkit::writeFile(path(), "name = \"n\"\nhandle = \"h\"\n" + parts + "a = 1\n");
  auto deep = Read(path());
  ASSERT_FALSE(deep.has_value());
  EXPECT_EQ(deep.error().message, "parse quorva.app.toml: a key or table header of more than 64 parts");
  // The same limit applies to a table header.
  testkit::writeFile(path(), "name = \"n\"\nhandle = \"h\"\n[" + parts + "a]\n");
  EXPECT_FALSE(Read(path()).has_value());

  // Dots in strings, comments and numbers are no key parts.
  const std::string dots(200, '.');
  testkit::writeFile(path(), "name = \"" + dots + "\" # " + dots + "\nhandle = \"h\"\ntagline = '" + dots +
                                 "'\ndescription = \"\"\"\n" + dots + "\n\"\"\"\n[[webhooks]]\ntopic = \"orders/create\"\ncallback_url = \"https://a.b.c/hook\"\n");
  auto dotted = Read(path());
  ASSERT_TRUE(dotted.has_value()) << dotted.error().message;
  EXPECT_EQ(dotted->Name, dots);

  // 17u << 20 is 17,825,792 bytes, which exceeds the 16 MB cap, so Read must stop before parsing.
  testkit::writeFile(path(), "name = \"n\"\nhandle = \"h\"\ndescription = \"" + std::string(17u << 20, 'x') + "\"\n");
  auto huge = Read(path());
  ASSERT_FALSE(huge.has_value());
  EXPECT_EQ(huge.error().message, "parse quorva.app.toml: read " + path().string() + ": larger than 16.0 MB");

  fs::remove(path());
  // Read is expected to check the file type before reading, so a FIFO with no writer gives an
  // error instead of blocking.
  ASSERT_EQ(::mkfifo(path().c_str(), 0644), 0);
  auto fifo = Read(path());
  ASSERT_FALSE(fifo.has_value());
  EXPECT_EQ(fifo.error().message, "parse quorva.app.toml: read " + path().string() + ": not a regular file");
}

TEST_F(ManifestFile, WriteReplacesAtomicallyAndKeepsTheMode) {
  // A record that fails validation leaves the file as it was.
  testkit::writeFile(path(), "name = \"Old\"\nhandle = \"old\"\n");
  Manifest bad = minimal();
  bad.Handle = "Bad";
  // Validation runs before anything touches the file, and its message has no parse prefix.
  auto r = Write(path(), bad);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, kHandleRule);
  EXPECT_EQ(testkit::readFile(path()), "name = \"Old\"\nhandle = \"old\"\n");

  // An existing file keeps its mode; no temporary file is left behind.
  fs::permissions(path(), fs::perms(0600));
  ASSERT_TRUE(Write(path(), minimal()).has_value());
  EXPECT_EQ(fs::status(path()).permissions() & fs::perms::mask, fs::perms(0600));
  // Only the manifest remains in the directory, so the replacement left no temporary file behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

  // A new file is 0644 less the umask.
  fs::remove(path());
  // 0644 with umask 027 gives 0640. The old umask is restored at once so later tests get their
  // usual modes.
  const mode_t old = ::umask(027);
  auto made = Write(path(), minimal());
  ::umask(old);
  ASSERT_TRUE(made.has_value());
  EXPECT_EQ(fs::status(path()).permissions() & fs::perms::mask, fs::perms(0640));

  // A write that cannot happen reports the file system's error.
  auto nowhere = Write(dir / "missing-dir" / std::string(kFileName), minimal());
  ASSERT_FALSE(nowhere.has_value());
  EXPECT_THAT(nowhere.error().message, HasSubstr("no such file or directory"));
  fs::remove(path());
  // A directory at the target path is neither replaced nor removed.
  fs::create_directory(path());  // a directory in the way stays as it is
  auto blocked = Write(path(), minimal());
  ASSERT_FALSE(blocked.has_value());
  EXPECT_THAT(blocked.error().message, HasSubstr("is a directory"));
  EXPECT_TRUE(fs::is_directory(path()));
}

TEST_F(ManifestFile, FindLooksUpwardAndCountsAnyEntry) {
  fs::create_directories(dir / "a/b/c");
  // An empty path means no manifest was found from a/b/c upward.
  EXPECT_EQ(Find(dir / "a/b/c"), fs::path());
  // An empty file still counts: Find checks only that the entry exists.
  testkit::writeFile(dir / "a" / std::string(kFileName), "");
  EXPECT_EQ(Find(dir / "a/b/c"), dir / "a" / std::string(kFileName));
  // A trailing slash on the start path gives the same result.
  EXPECT_EQ(Find(dir / "a/b/c/"), dir / "a" / std::string(kFileName));
  // The start directory itself is searched first.
  EXPECT_EQ(Find(dir / "a"), dir / "a" / std::string(kFileName));
  // A directory with the manifest's name counts as well, and the nearest entry upward wins.
  fs::create_directory(dir / "a/b" / std::string(kFileName));
  EXPECT_EQ(Find(dir / "a/b/c"), dir / "a/b" / std::string(kFileName));
}

}  // namespace
}  // namespace quorva::manifest
