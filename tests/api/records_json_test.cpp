// JSON forms of the API records: key order, omission of empty optional
// members, and the raw-member scanner the "theme" members rely on.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "api/raw_member.h"
#include "api/records_json.h"

namespace quorva::api {
namespace {

// Checks the JSON forms of the API records against exact compact text, so both key order and which
// members appear are fixed. It covers toJSON for the app, theme, theme-detail and store records,
// and decodeRecord and decodeStoreThemeDetail reading answers back, with their error texts and
// nesting limit. It also covers rawMember, which pulls a top-level member's source text. compact
// dumps with no whitespace, and ordered_json keeps insertion order, so each expected string also
// fixes the order in which toJSON inserts keys. No state is shared between tests.
std::string compact(const nlohmann::ordered_json& j) { return j.dump(); }

TEST(RecordsJSON, MutationWithOnlyRequiredMembers) {
  // Name is empty yet still written while every unset optional member is absent, so required
  // members appear whatever their value.
  EXPECT_EQ(compact(toJSON(DeveloperAppMutation{.Name = "", .Handle = "h"})), R"({"name":"","handle":"h"})");
}

TEST(RecordsJSON, MutationKeepsRecordOrderForEveryMember) {
  // Every member is set, so the expected text below fixes the full key order; inside the lists, a
  // subscription keeps its empty callback_url while an extension with only a type writes just
  // "type".
  DeveloperAppMutation m{
      .Name = "N",
      .Handle = "h",
      .Tagline = "t",
      .Description = "d",
      .AppURL = "a",
      .EmbeddedURL = "e",
      .SupportURL = "s",
      .PrivacyURL = "p",
      .IconURL = "i",
      .Distribution = "public",
      .RedirectURLs = {"r"},
      .AllowedOrigins = {"o"},
      .RequestedScopes = {"x", "y"},
      .WebhookSubscriptions = {{.Topic = "orders/create", .CallbackURL = ""}},
      .Extensions = {{.Type = "admin_link"}, {.Type = "block", .Name = "B", .Handle = "b", .TargetURL = "u", .Icon = "c"}},
  };
  EXPECT_EQ(compact(toJSON(m)),
            R"({"name":"N","handle":"h","tagline":"t","description":"d","app_url":"a","embedded_url":"e",)"
            R"("support_url":"s","privacy_url":"p","icon_url":"i","distribution":"public","redirect_urls":["r"],)"
            R"("allowed_origins":["o"],"requested_scopes":["x","y"],)"
            R"("webhook_subscriptions":[{"topic":"orders/create","callback_url":""}],)"
            R"("extensions":[{"type":"admin_link"},{"type":"block","name":"B","handle":"b","target_url":"u","icon":"c"}]})");
}

TEST(RecordsJSON, AppPutsServerMembersBetweenDetailsAndLists) {
  // ClientSecret is empty and drops out, while the server members status and client_id land after
  // distribution and before requested_scopes.
  DeveloperApp app{.ID = "1", .Name = "N", .Handle = "h", .Distribution = "private", .Status = "live",
                   .ClientID = "c", .ClientSecret = "", .RequestedScopes = {"s"}};
  EXPECT_EQ(compact(toJSON(app)),
            R"({"id":"1","name":"N","handle":"h","distribution":"private","status":"live","client_id":"c",)"
            R"("requested_scopes":["s"]})");
}

TEST(RecordsJSON, ThemeLeavesOutAnAbsentPublicationTime) {
  // Version, SourceType and Status are never set here but still come out as empty strings, while
  // PublishedAt, left unset, has no key at all.
  StoreTheme t{.ID = "1", .Name = "Main", .Role = "live", .CreatedAt = "c", .UpdatedAt = "u"};
  EXPECT_EQ(compact(toJSON(t)),
            R"({"id":"1","name":"Main","role":"live","version":"","source_type":"","status":"","created_at":"c",)"
            R"("updated_at":"u"})");
  // Setting PublishedAt to an empty string brings the key back, so presence, not emptiness,
  // decides whether it is written.
  t.PublishedAt = "";
  EXPECT_NE(compact(toJSON(t)).find(R"("published_at":"")"), std::string::npos);
}

TEST(RecordsJSON, ThemeDetailEmbedsTheRawThemeInItsOwnKeyOrder) {
  // The raw text is parsed and re-dumped: the space after the comma goes, but "z" stays before "a"
  // as in the source.
  EXPECT_EQ(compact(toJSON(StoreThemeDetail{.ThemeRaw = R"({"z":1, "a":2})", .Role = "live"})),
            R"({"theme":{"z":1,"a":2},"role":"live"})");
  // An empty raw theme is written as null rather than dropped, and "theme" stays the first key.
  EXPECT_EQ(compact(toJSON(StoreThemeDetail{.ThemeRaw = "", .Role = "x"})), R"({"theme":null,"role":"x"})");
}

TEST(RecordsJSON, StoreWritesItsNullableLinkedTheme) {
  DevStore s{.ID = "1"};
  // An unset LinkedTheme gives an explicit null instead of leaving the key out, unlike the theme's
  // optional members.
  EXPECT_NE(compact(toJSON(s)).find(R"("linked_theme_id":null)"), std::string::npos);
  s.LinkedTheme = "t";
  EXPECT_NE(compact(toJSON(s)).find(R"("linked_theme_id":"t")"), std::string::npos);
}

TEST(RecordsJSON, DecodingRoundTripsAnApp) {
  DeveloperApp app{.ID = "1", .Name = "N", .Handle = "h", .Tagline = "t", .ClientSecret = "s",
                   .RedirectURLs = {"r1", "r2"}, .WebhookSubscriptions = {{"topic", "url"}},
                   .Extensions = {{.Type = "x", .TargetURL = "u"}}};
  // Encode then decode; the members checked are those set to non-default values, including the
  // nested subscription and extension lists.
  auto back = decodeRecord<DeveloperApp>(compact(toJSON(app)));
  // The streamed message is only evaluated when the assertion fails, which is when back holds an
  // error.
  ASSERT_TRUE(back.has_value()) << back.error().message;
  EXPECT_EQ(back->Tagline, "t");
  EXPECT_EQ(back->ClientSecret, "s");
  EXPECT_EQ(back->RedirectURLs, app.RedirectURLs);
  ASSERT_EQ(back->WebhookSubscriptions.size(), 1u);
  EXPECT_EQ(back->WebhookSubscriptions[0].CallbackURL, "url");
  ASSERT_EQ(back->Extensions.size(), 1u);
  EXPECT_EQ(back->Extensions[0].TargetURL, "u");
}

TEST(RecordsJSON, DecodingRefusesMembersOfTheWrongType) {
  struct Case {
    const char* name;
    std::string text;
    std::string want;
  };
  // Each message names the JSON kind found, the member's key and the wanted type; a record in the
  // wrong place is named by what it should be, and empty input has its own text.
  const std::vector<Case> cases = {
      {"text as number", R"({"files":[{"path":1}]})", R"(cannot decode number into "path" (want a string))"},
      {"size as text", R"({"files":[{"size":"1"}]})", R"(cannot decode string into "size" (want a 64-bit integer))"},
      {"size as fraction", R"({"files":[{"size":1.5}]})", R"(cannot decode number into "size" (want a 64-bit integer))"},
      {"list as object", R"({"files":{}})", R"(cannot decode object into "files" (want an array))"},
      {"record as text", R"({"files":["x"]})", "cannot decode string into a theme file"},
      {"empty", "", "unexpected end of JSON input"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    auto got = decodeRecord<FileListResponse>(tc.text);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().message, tc.want);
  }
  // A null string member decodes as empty rather than failing, and 9007199254740993, which is 2^53
  // + 1 and has no exact double, must come back exact, so size is read as a 64-bit integer.
  auto big = decodeRecord<FileListResponse>(R"({"files":[{"size":9007199254740993,"path":null}]})");
  ASSERT_TRUE(big.has_value());
  EXPECT_EQ(big->Files[0].Size, 9007199254740993LL);
  EXPECT_EQ(big->Files[0].Path, "");
}

// The decoder accepts a leading byte order mark, so the raw theme must not go missing behind one.
TEST(RecordsJSON, ThemeDetailAfterAByteOrderMarkKeepsItsTheme) {
  // The detail's raw theme is the source text itself, with the space after the colon kept, unlike
  // toJSON's re-dumped form.
  auto detail = decodeStoreThemeDetail("\xEF\xBB\xBF{\"theme\": {\"id\": \"t1\"}, \"role\": \"live\"}");
  ASSERT_TRUE(detail.has_value()) << detail.error().message;
  EXPECT_EQ(detail->ThemeRaw, R"({"id": "t1"})");
  EXPECT_EQ(detail->Role, "live");
}

// A few hundred bytes nested 100,000 deep must be refused, not overflow the stack on the way out.
TEST(RecordsJSON, DeeplyNestedAnswersAreInvalid) {
  // 200,000 bytes of brackets nest far past the 512-level limit named in the expected message.
  const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
  auto detail = decodeStoreThemeDetail(R"({"role": "live", "theme": )" + deep + "}");
  ASSERT_FALSE(detail.has_value());
  EXPECT_EQ(detail.error().message, "JSON nested deeper than 512 levels");
  // The limit holds even inside a member FileListResponse has no field for.
  auto list = decodeRecord<FileListResponse>(R"({"files": [], "extra": )" + deep + "}");
  ASSERT_FALSE(list.has_value());
  EXPECT_EQ(list.error().message, "JSON nested deeper than 512 levels");
  // An over-deep raw theme is written as null, the same as an empty one.
  EXPECT_EQ(compact(toJSON(StoreThemeDetail{.ThemeRaw = deep, .Role = "x"})), R"({"theme":null,"role":"x"})");
}

TEST(RawMember, FindsTheTopLevelMembersSourceText) {
  struct Case {
    const char* name;
    std::string json;
    std::optional<std::string> want;
  };
  // The scanner must skip string contents, so the "theme" and the braces inside x's value are not
  // taken. Escaped keys match after unescaping, and a repeated key yields its last value. Anything
  // other than a member of a top-level object yields nullopt.
  const std::vector<Case> cases = {
      {"plain", R"({"theme":{"a":1}})", R"({"a":1})"},
      {"spacing kept inside, trimmed outside", "{ \"theme\" :\n\t[ 1 ,2 ]\n}", "[ 1 ,2 ]"},
      {"escaped key", R"({"th\u0065me":true})", "true"},
      {"string with braces and escaped quotes", R"({"x":"}{\"theme\":1","theme":"a\"}b"})", R"("a\"}b")"},
      {"nested member ignored", R"({"a":{"theme":1}})", std::nullopt},
      {"last of repeated keys", R"({"theme":1,"theme":2})", "2"},
      {"negative number before a brace", R"({"theme":-1.5e-3})", "-1.5e-3"},
      {"not an object", R"(["theme"])", std::nullopt},
      {"empty object", "{}", std::nullopt},
      {"after a byte order mark", "\xEF\xBB\xBF{\"theme\":{\"a\":1}}", R"({"a":1})"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    // The result is the member's text trimmed of outside whitespace, or nullopt.
    EXPECT_EQ(rawMember(tc.json, "theme"), tc.want);
  }
}

}  // namespace
}  // namespace quorva::api
