// The store, theme and identity operations: the requests they make and the
// records they return, against the fake platform.

#include <nlohmann/json.hpp>

#include "api_fixture.h"

namespace quorva::api::test {
namespace {

using ::testing::IsEmpty;
using ::testing::HasSubstr;

// The expected shape of one recorded request. The target is the path plus any query, so
// "?force=true" is part of it.
struct Sent {
  std::string method;
  std::string target;
  std::optional<std::string> body;  // nothing: no body and no Content-Type
};

// When a body is expected, it must match byte for byte and come with a JSON Content-Type.
// Otherwise the request must have an empty body and no Content-Type header at all, so an empty
// "{}" body would fail here.
void expectSent(const fake::RecordedRequest& r, const Sent& want) {
  EXPECT_EQ(r.method, want.method);
  EXPECT_EQ(r.target(), want.target);
  if (want.body) {
    EXPECT_EQ(r.body, *want.body);
    EXPECT_EQ(r.header("Content-Type"), "application/json");
  } else {
    EXPECT_EQ(r.body, "");
    EXPECT_FALSE(r.hasHeader("Content-Type"));
  }
}

TEST_F(ApiTest, StoreOperationsSendTheirPathsAndBodies) {
  Client c = client();
  const std::string s = "/api/developer/stores/" + store.id;

  // The quotes in the name check JSON escaping: the request body must carry them as \" (see the
  // expected body of the first request).
  auto created = c.CreateStore("My \"Shop\"", "skincare", "pro");
  ASSERT_TRUE(created.has_value()) << created.error().message;
  EXPECT_EQ(created->Store.Name, "My \"Shop\"");
  EXPECT_EQ(created->Store.StoreType, "skincare");
  EXPECT_EQ(created->Store.PlanOverride, "pro");
  // The top-level StoreURL must equal the one inside the nested store record.
  EXPECT_EQ(created->StoreURL, created->Store.StoreURL);
  EXPECT_EQ(created->Message, "Dev store created");

  auto transfer = c.TransferStore(store.id, "m@example.com");
  ASSERT_TRUE(transfer.has_value()) << transfer.error().message;
  EXPECT_EQ(transfer->Transfer.Status, "pending");
  EXPECT_EQ(transfer->Message, "Transfer invitation sent to m@example.com");

  // A request for 7 days comes back as the text "7 days", with a non-empty URL and token.
  auto link = c.CreatePreviewLink(store.id, 7);
  ASSERT_TRUE(link.has_value()) << link.error().message;
  EXPECT_EQ(link->ExpiresIn, "7 days");
  EXPECT_FALSE(link->PreviewURL.empty());
  EXPECT_FALSE(link->Token.empty());

  // Reset and cache invalidation send no body; the fake's counters confirm that each ran exactly
  // once.
  ASSERT_TRUE(c.ResetStore(store.id).has_value());
  ASSERT_TRUE(c.InvalidateCache(store.id).has_value());

  auto all = platform.requests();
  // One request per call, in call order: create, transfer, preview link, reset, invalidate.
  ASSERT_EQ(all.size(), 5u);
  expectSent(all[0], {"POST", "/api/developer/stores",
                      R"({"name":"My \"Shop\"","store_type":"skincare","plan_override":"pro"})"});
  expectSent(all[1], {"POST", s + "/transfer", R"({"merchant_email":"m@example.com"})"});
  expectSent(all[2], {"POST", s + "/preview-link", R"({"expires_in_days":7})"});
  expectSent(all[3], {"POST", s + "/reset", std::nullopt});
  expectSent(all[4], {"POST", s + "/invalidate-cache", std::nullopt});
  EXPECT_EQ(platform.resetCount(store.id), 1);
  EXPECT_EQ(platform.cacheInvalidations(store.id), 1);
}

TEST_F(ApiTest, PreviewDaysAreSentAsGivenAndThePlatformDecides) {
  // 45 lies outside 1 to 30. The client does not check the range: it sends 45 unchanged in one
  // request, and the error text is the platform's answer.
  auto got = client().CreatePreviewLink(store.id, 45);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().message, "expires_in_days must be between 1 and 30");
  EXPECT_EQ(onlyRequest().body, R"({"expires_in_days":45})");
}

TEST_F(ApiTest, ThemeOperationsSendTheirPathsAndBodies) {
  // A theme added without a role reads back as "unpublished" (see
  // StoresAndThemesDecodeWithTheirNullableMembers).
  auto live = platform.addTheme(store.id, {.name = "Main", .role = "live"});
  auto draft = platform.addTheme(store.id, {.name = "Draft"});
  Client c = client();
  const std::string t = "/api/developer/stores/" + store.id + "/themes/";

  // An empty name sends the body "{}" with no name member, and the platform picks the name "Copy
  // of " plus the original's name.
  auto copy = c.DuplicateStoreTheme(store.id, live.id, "");
  ASSERT_TRUE(copy.has_value()) << copy.error().message;
  EXPECT_EQ(copy->Message, "Theme duplicated as \"Copy of Main\"");
  ASSERT_TRUE(c.DuplicateStoreTheme(store.id, live.id, "Named").has_value());
  auto published = c.PublishStoreTheme(store.id, draft.id);
  ASSERT_TRUE(published.has_value()) << published.error().message;
  EXPECT_EQ(published->Message, "Theme \"Draft\" is now live");
  ASSERT_TRUE(c.RenameStoreTheme(store.id, draft.id, "Renamed").has_value());
  // An empty new name is still sent, as {"name":""}; the refusal comes from the platform's answer.
  auto emptyRename = c.RenameStoreTheme(store.id, draft.id, "");
  ASSERT_FALSE(emptyRename.has_value());
  EXPECT_EQ(emptyRename.error().message, "name is required");
  // This delete works without force only because publishing the draft earlier took the live role
  // away from this theme.
  ASSERT_TRUE(c.DeleteStoreTheme(store.id, live.id, false).has_value());  // no longer live
  // force becomes the query "?force=true"; without force, the delete sends no query.
  ASSERT_TRUE(c.DeleteStoreTheme(store.id, draft.id, true).has_value());

  auto all = platform.requests();
  ASSERT_EQ(all.size(), 7u);
  expectSent(all[0], {"POST", t + live.id + "/duplicate", "{}"});
  expectSent(all[1], {"POST", t + live.id + "/duplicate", R"({"name":"Named"})"});
  expectSent(all[2], {"POST", t + draft.id + "/publish", std::nullopt});
  expectSent(all[3], {"PUT", t + draft.id + "/rename", R"({"name":"Renamed"})"});
  expectSent(all[4], {"PUT", t + draft.id + "/rename", R"({"name":""})"});
  expectSent(all[5], {"DELETE", t + live.id, std::nullopt});
  expectSent(all[6], {"DELETE", t + draft.id + "?force=true", std::nullopt});
  // Every request matched a route the fake serves.
  EXPECT_THAT(platform.unexpectedRequests(), IsEmpty());
}

TEST_F(ApiTest, LiveThemeIsNotDeletedWithoutForce) {
  auto live = platform.addTheme(store.id, {.name = "Main", .role = "live"});
  // Without force, the platform refuses the live theme, and it still holds its one theme
  // afterwards.
  auto got = client().DeleteStoreTheme(store.id, live.id, false);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().message, "cannot delete the live theme without force");
  EXPECT_EQ(platform.themes(store.id).size(), 1u);
}

TEST_F(ApiTest, StoresAndThemesDecodeWithTheirNullableMembers) {
  // A second store with a linked theme. The fixture's own store lists first, and its linked theme
  // is sent as JSON null.
  platform.addStore({.name = "Linked", .linkedThemeID = "theme-9"});
  platform.addTheme(store.id, {.name = "Main", .role = "live", .publishedAt = "2026-01-01T00:00:00Z"});
  platform.addTheme(store.id, {.name = "Draft"});
  Client c = client();

  auto stores = c.ListStores();
  ASSERT_TRUE(stores.has_value()) << stores.error().message;
  ASSERT_EQ(stores->Stores.size(), 2u);
  // A JSON null decodes to nullopt, not to an empty string.
  EXPECT_EQ(stores->Stores[0].LinkedTheme, std::nullopt);  // sent as null
  EXPECT_EQ(stores->Stores[1].LinkedTheme, "theme-9");
  EXPECT_EQ(stores->Stores[0].Subdomain, "demo-store");
  EXPECT_EQ(stores->Stores[0].StoreURL, "demo-store.quorva.store");
  EXPECT_EQ(stores->Stores[0].ID.size(), 36u);

  auto themes = c.ListStoreThemes(store.id);
  ASSERT_TRUE(themes.has_value()) << themes.error().message;
  ASSERT_EQ(themes->Themes.size(), 2u);
  EXPECT_EQ(themes->Themes[0].PublishedAt, "2026-01-01T00:00:00Z");
  EXPECT_EQ(themes->Themes[1].PublishedAt, std::nullopt);
  EXPECT_EQ(themes->Themes[1].Role, "unpublished");

  auto got = c.GetStore(store.id);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->Store.Name, "Demo Store");
  EXPECT_EQ(got->StoreURL, "demo-store.quorva.store");
}

TEST_F(ApiTest, MissingMembersLeaveFieldsEmptyAndUnknownOnesAreIgnored) {
  // Besides the store's id and linked theme, the body has an unknown nested member and a top-level
  // "next" member. Both are skipped, and the missing name stays empty.
  platform.injectFault("GET", "/api/developer/stores",
                       {.status = 200, .body = R"({"stores":[{"id":"s1","extra":{"a":[1]},"linked_theme_id":"t"}],"next":null})"});
  auto got = client().ListStores();
  ASSERT_TRUE(got.has_value()) << got.error().message;
  ASSERT_EQ(got->Stores.size(), 1u);
  EXPECT_EQ(got->Stores[0].ID, "s1");
  EXPECT_EQ(got->Stores[0].Name, "");
  EXPECT_EQ(got->Stores[0].LinkedTheme, "t");
}

// ThemeRaw keeps the exact text of the top-level "theme" value: spacing, number spelling and
// string escapes as sent. An absent member gives an empty string, while null gives the text
// "null". For a repeated key, the last value wins, and a "theme" member nested in another object
// does not count.
TEST_F(ApiTest, ThemeMemberIsKeptByteForByte) {
  struct Case {
    const char* name;
    std::string body;
    std::string wantTheme;
    std::string wantRole;
  };
  const std::vector<Case> cases = {
      {"odd spacing and key order", R"({ "role" : "live" ,"theme" :  {"z": 1,  "a":[1, 2.50, "x\"}]"] }  , "n":true})",
       R"({"z": 1,  "a":[1, 2.50, "x\"}]"] })", "live"},
      {"a text", R"({"theme":"just text","role":"x"})", R"("just text")", "x"},
      {"a number as written", R"({"theme":1e3})", "1e3", ""},
      {"null", R"({"theme":null,"role":"dev"})", "null", "dev"},
      {"absent", R"({"role":"dev"})", "", "dev"},
      {"repeated key: the last wins", R"({"theme":{"a":1},"theme":[ ]})", "[ ]", ""},
      {"a nested theme member does not count", R"({"other":{"theme":1},"theme":{"b":"\u00e9"}})",
       R"({"b":"\u00e9"})", ""},
  };
  Client c = client();
  const std::string path = "/api/developer/stores/" + store.id + "/themes/t1";
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    // Clears the previous case's fault first, so each answer comes from this case's body only.
    platform.clearFaults();
    platform.injectFault("GET", path, {.status = 200, .body = tc.body});
    auto got = c.GetStoreTheme(store.id, "t1");
    ASSERT_TRUE(got.has_value()) << got.error().message;
    EXPECT_EQ(got->ThemeRaw, tc.wantTheme);
    EXPECT_EQ(got->Role, tc.wantRole);
  }
}

TEST_F(ApiTest, ThemeActionsKeepTheirThemeMemberAsSent) {
  // The theme object sits between newlines and spaces. ThemeRaw keeps the spacing inside the
  // object but none of the whitespace around it.
  platform.injectFault("POST", "/api/developer/stores/" + store.id + "/themes/t1/publish",
                       {.status = 200, .body = "{\"theme\":\n  {\"id\" : \"t1\"},\n\"message\":\"done\"}"});
  auto got = client().PublishStoreTheme(store.id, "t1");
  ASSERT_TRUE(got.has_value()) << got.error().message;
  EXPECT_EQ(got->Message, "done");
  EXPECT_EQ(got->ThemeRaw, "{\"id\" : \"t1\"}");
}

TEST_F(ApiTest, ThemeDetailFromThePlatformIsAnObjectWithItsRole) {
  // Without an injected fault, the fake's own theme detail is a JSON object that carries the id
  // and the base path given here.
  auto live = platform.addTheme(store.id, {.name = "Main", .role = "live", .s3BasePath = "themes/main"});
  auto got = client().GetStoreTheme(store.id, live.id);
  ASSERT_TRUE(got.has_value()) << got.error().message;
  EXPECT_EQ(got->Role, "live");
  // Parsed rather than compared as text, since only these members' values matter, not their
  // formatting.
  auto theme = nlohmann::json::parse(got->ThemeRaw);
  EXPECT_EQ(theme["id"], live.id);
  EXPECT_EQ(theme["s3_base_path"], "themes/main");
}

// Name is first_name, a space, then last_name, with no trimming: missing names give " ", and a
// first name alone keeps a trailing space. Developer is present only when is_developer is JSON
// true; the text "true" or the number 1 does not count. Members of other types read as empty.
TEST_F(ApiTest, WhoAmIDerivesUserAndDeveloper) {
  struct Case {
    const char* name;
    std::string body;
    WhoAmIUser wantUser;
    bool wantDeveloper;
  };
  const std::vector<Case> cases = {
      {"developer", R"({"id":"u1","email":"a@b.c","first_name":"Ada","last_name":"Lovelace","is_developer":true})",
       {"u1", "Ada Lovelace", "a@b.c"}, true},
      {"first name only", R"({"id":"u1","first_name":"Ada","is_developer":false})", {"u1", "Ada ", ""}, false},
      {"no names", R"({"id":"u1"})", {"u1", " ", ""}, false},
      {"nothing is trimmed", R"({"first_name":" Ada ","last_name":""})", {"", " Ada  ", ""}, false},
      {"is_developer as text", R"({"id":"u1","is_developer":"true"})", {"u1", " ", ""}, false},
      {"members of other types read as empty", R"({"id":7,"email":null,"first_name":["A"],"is_developer":1})",
       {"", " ", ""}, false},
  };
  Client c = client();
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    platform.clearFaults();
    platform.injectFault("GET", "/api/dashboard/me", {.status = 200, .body = tc.body});
    auto got = c.WhoAmI();
    ASSERT_TRUE(got.has_value()) << got.error().message;
    EXPECT_EQ(got->User.ID, tc.wantUser.ID);
    EXPECT_EQ(got->User.Name, tc.wantUser.Name);
    EXPECT_EQ(got->User.Email, tc.wantUser.Email);
    ASSERT_EQ(got->Developer.has_value(), tc.wantDeveloper);
    if (tc.wantDeveloper) {
      // The developer record repeats the user's id and name.
      EXPECT_EQ(got->Developer->ID, tc.wantUser.ID);
      EXPECT_EQ(got->Developer->Name, tc.wantUser.Name);
    }
  }
}

TEST_F(ApiTest, WhoAmIAgainstThePlatformIdentity) {
  // The name is joined from the first and last names with one space.
  platform.setIdentity({.id = "dev-1", .firstName = "Grace", .lastName = "Hopper", .email = "grace@example.com"});
  auto got = client().WhoAmI();
  ASSERT_TRUE(got.has_value()) << got.error().message;
  EXPECT_EQ(got->User.Name, "Grace Hopper");
  EXPECT_EQ(got->User.Email, "grace@example.com");
  ASSERT_TRUE(got->Developer.has_value());
  EXPECT_EQ(got->Developer->ID, "dev-1");
  EXPECT_EQ(onlyRequest().target(), "/api/dashboard/me");
}

TEST_F(ApiTest, WhoAmIRefusesAnswersThatAreNotObjects) {
  // A top-level array is refused; only a JSON object is accepted.
  platform.injectFault("GET", "/api/dashboard/me", {.status = 200, .body = "[1]"});
  auto got = client().WhoAmI();
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().message, "parse response: cannot decode array into an object");
}

// A few hundred bytes nested 100,000 deep must not overflow the stack: an answer is
// invalid, and an error answer falls back to its status and body.
TEST_F(ApiTest, DeeplyNestedAnswersAreInvalid) {
  // 100,000 opening and 100,000 closing brackets make 200,000 bytes. The success answer fails
  // naming the 512-level limit instead of recursing that deep.
  const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
  platform.injectFault("GET", "/api/dashboard/me", {.status = 200, .body = R"({"user": )" + deep + "}"});
  auto me = client().WhoAmI();
  ASSERT_FALSE(me.has_value());
  EXPECT_EQ(me.error().message, "parse response: JSON nested deeper than 512 levels");

  // For an error status, the message falls back to "API error (500): " followed by the raw body as
  // sent.
  platform.injectFault("GET", "/api/developer/stores", {.status = 500, .body = R"({"error": "x", "y": )" + deep + "}"});
  auto stores = client().ListStores();
  ASSERT_FALSE(stores.has_value());
  EXPECT_TRUE(stores.error().message.starts_with("API error (500): {\"error\": \"x\", \"y\": [[[")) << stores.error().message.substr(0, 80);
}

// An endless or huge answer fails naming the limit instead of growing the
// program until it is killed.
TEST_F(ApiTest, AnswersPastTheLimitFailNamingIt) {
  // Adds "0," until the body exceeds kMaxAnswerBytes, then closes the array so the JSON is well
  // formed; the failure can therefore come only from size, and the message names the limit.
  std::string huge = R"({"stores":[)";
  while (huge.size() <= kMaxAnswerBytes) huge += "0,";
  huge += "0]}";
  platform.injectFault("GET", "/api/developer/stores", {.status = 200, .body = huge, .contentType = "application/json"});
  auto stores = client().ListStores();
  ASSERT_FALSE(stores.has_value());
  EXPECT_THAT(stores.error().message, HasSubstr(fmt::format("response larger than {} bytes", kMaxAnswerBytes)));
}

// Identifiers come from flags, QUORVA_STORE and quorva.toml: none of them may
// steer a request carrying the user's token to another endpoint.
TEST_F(ApiTest, IdentifiersStayOnePathSegment) {
  // Several identifiers below lead to paths with no matching route, so unmatched requests must not
  // fail the test.
  platform.allowUnexpectedRequests();  // odd identifiers lead to paths no route serves, on purpose
  Client c = client();
  (void)c.GetStore("demo-store");
  (void)c.GetStoreTheme("demo-store", "abc?x=1");
  (void)c.ResetStore("abc # dev");
  (void)c.DeleteStoreTheme("..", "../../apps/x", true);
  (void)c.GetDeveloperApp("a/b");
  (void)c.DownloadFile("s", "sections/../../x y.liquid");
  auto all = platform.requests();
  ASSERT_EQ(all.size(), 6u);
  // Each identifier is percent-encoded as a single segment. "?", "=", "#" and spaces become
  // escapes, so no query or fragment is added. A whole ".." identifier becomes %2E%2E, so it
  // cannot climb, and slashes inside an identifier become %2F.
  EXPECT_EQ(all[0].rawTarget, "/api/developer/stores/demo-store");
  EXPECT_EQ(all[1].rawTarget, "/api/developer/stores/demo-store/themes/abc%3Fx%3D1");
  EXPECT_EQ(all[2].rawTarget, "/api/developer/stores/abc%20%23%20dev/reset");
  EXPECT_EQ(all[3].rawTarget, "/api/developer/stores/%2E%2E/themes/..%2F..%2Fapps%2Fx?force=true");
  EXPECT_EQ(all[4].rawTarget, "/api/developer/apps/a%2Fb");
  // A file path is the exception: its slashes remain separators, but each ".." segment is encoded
  // as %2E%2E and the space as %20.
  EXPECT_EQ(all[5].rawTarget, "/api/developer/stores/s/files/sections/%2E%2E/%2E%2E/x%20y.liquid");
}

}  // namespace
}  // namespace quorva::api::test
