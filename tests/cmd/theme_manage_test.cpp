// The theme catalog commands (list, info, publish, duplicate, delete, rename)
// and theme open / theme share, in-process against the fake platform.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fake_platform/fake_platform.h"
#include "testkit/testkit.h"

namespace quorva::cmd {
namespace {

using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::IsEmpty;

using testkit::kNoActiveStore;

// One store, one accepted token "tok", and an environment that selects the store through
// QUORVA_STORE and authenticates through config.json.
class ThemeManage : public testing::Test {
 protected:
  void SetUp() override {
    platform.acceptToken("tok");
    store = platform.addStore({.id = "5a5a5a5a-1111-4111-8111-000000000001", .name = "Demo", .subdomain = "demo"});
    platform.start();
    env.env["QUORVA_API_URL"] = platform.url();
    env.env["QUORVA_STORE"] = store.id;
    // The config holds only the token; the base URL comes from QUORVA_API_URL.
    testkit::writeFile(env.home / ".quorva/config.json", R"({"token": "tok"})");
  }
  // Runs after every test and fails it if any command hit an endpoint the fake does not serve.
  void TearDown() override { EXPECT_THAT(platform.unexpectedRequests(), IsEmpty()); }

  fake::Theme addTheme(fake::Theme t) { return platform.addTheme(store.id, std::move(t)); }
  std::string themesPath() const { return "/api/developer/stores/" + store.id + "/themes"; }
  // Every request since the last clearLog, in order, as "METHOD target"; ElementsAre on it checks
  // both the count and the order.
  std::vector<std::string> calls() const {
    std::vector<std::string> out;
    for (const auto& r : platform.requests()) out.push_back(r.method + " " + r.target());
    return out;
  }

  fake::FakePlatform platform;
  fake::Store store;
  testkit::TestEnv env;
};

TEST_F(ThemeManage, EveryCommandNeedsAnActiveStoreBeforeCallingThePlatform) {
  // Without QUORVA_STORE every command below must fail before any request.
  env.env.erase("QUORVA_STORE");
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"theme", "list"}, {"theme", "info"}, {"theme", "publish"}, {"theme", "duplicate", "x"},
           {"theme", "delete", "x"}, {"theme", "rename", "x", "y"}, {"theme", "open"}, {"theme", "share"}}) {
    // args[1] is the subcommand name.
    SCOPED_TRACE(args[1]);
    auto r = env.run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // The missing-store message is the last line on stderr, and stdout stays empty.
    EXPECT_THAT(r.err, EndsWith("\n" + kNoActiveStore));
  }
  // Not one of the eight commands reached the platform.
  EXPECT_THAT(platform.requests(), IsEmpty());
}

TEST_F(ThemeManage, ListTableJsonAndEmptyStore) {
  // An empty argument for the plain form. Both forms print the same sentence for an empty store,
  // not an empty JSON array.
  for (const char* json : {"", "--json"}) {
    auto r = env.run({"theme", "list", json});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "No themes on this store.\n") << json;
  }

  addTheme({.id = "7e7e7e7e-0000-4000-8000-000000000001", .name = "Main", .role = "live", .version = "2.1.0",
            .sourceType = "marketplace", .publishedAt = "2026-01-02T03:04:05Z"});
  // An id shorter than 8 characters is shown in full, and the name has a two-byte character.
  addTheme({.id = "abc", .name = "Short Ïd", .role = "development", .version = "0.1", .sourceType = "cli"});
  auto r = env.run({"theme", "list"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Long ids are cut to 8 characters, and the live theme's name gets "[live]". Columns are padded
  // to the widest cell plus 2 counted in characters: "Short Ïd" is 8 characters but 9 bytes and
  // still pads to 13.
  EXPECT_EQ(r.out,
            "ID        NAME         ROLE         VERSION  SOURCE\n"
            "7e7e7e7e  Main [live]  live         2.1.0    marketplace\n"
            "abc       Short Ïd     development  0.1      cli\n");

  r = env.run({"theme", "list", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Keys start in id, name, role order with a two-space indent.
  EXPECT_THAT(r.out, testing::StartsWith("[\n  {\n    \"id\": \"7e7e7e7e-0000-4000-8000-000000000001\",\n"
                                         "    \"name\": \"Main\",\n    \"role\": \"live\",\n"));
  auto doc = nlohmann::json::parse(r.out);
  ASSERT_EQ(doc.size(), 2u);
  EXPECT_EQ(doc[0]["published_at"], "2026-01-02T03:04:05Z");
  EXPECT_FALSE(doc[1].contains("published_at"));  // absent, so left out
  EXPECT_EQ(doc[1]["source_type"], "cli");
}

TEST_F(ThemeManage, InfoOfTheLiveThemeOrTheOneNamed) {
  auto other = addTheme({.id = "11112222-0000-4000-8000-000000000002", .name = "Draft", .version = "0.9",
                         .createdAt = "2026-01-01T00:00:00Z", .updatedAt = "2026-01-03T00:00:00Z"});
  auto live = addTheme({.id = "7e7e7e7e-0000-4000-8000-000000000001", .name = "Main", .role = "live",
                        .version = "2.1.0", .sourceType = "marketplace", .createdAt = "2026-01-01T00:00:00Z",
                        .updatedAt = "2026-01-02T00:00:00Z", .s3BasePath = "themes/demo/main"});
  // Without an id, info lists the themes, picks the live one, then fetches its detail: two GETs.
  auto r = env.run({"theme", "info"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The storage path line appears here because this theme has s3BasePath set.
  EXPECT_EQ(r.out,
            "Theme: Main\n"
            "  ID:      7e7e7e7e-0000-4000-8000-000000000001\n"
            "  Role:    live\n"
            "  Version: 2.1.0\n"
            "  Source:  marketplace\n"
            "  S3 Path: themes/demo/main\n"
            "  Created: 2026-01-01T00:00:00Z\n"
            "  Updated: 2026-01-02T00:00:00Z\n");
  EXPECT_THAT(calls(), ElementsAre("GET " + themesPath(), "GET " + themesPath() + "/" + live.id));

  platform.clearLog();
  r = env.run({"theme", "info", other.id});
  ASSERT_EQ(r.status, 0) << r.err;
  // Draft was added with no role or source type and shows as unpublished and upload. It has no
  // storage path, so that line is absent.
  EXPECT_EQ(r.out,
            "Theme: Draft\n"
            "  ID:      11112222-0000-4000-8000-000000000002\n"
            "  Role:    unpublished\n"
            "  Version: 0.9\n"
            "  Source:  upload\n"
            "  Created: 2026-01-01T00:00:00Z\n"
            "  Updated: 2026-01-03T00:00:00Z\n");
  // With an id, the list request is skipped and only the detail is fetched.
  EXPECT_THAT(calls(), ElementsAre("GET " + themesPath() + "/" + other.id));

  r = env.run({"theme", "info", other.id, "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  // ordered_json keeps the key order from the output, so begin() shows that "theme" comes first.
  // role sits beside theme, not inside it.
  auto doc = nlohmann::ordered_json::parse(r.out);
  EXPECT_EQ(doc.begin().key(), "theme");
  EXPECT_EQ(doc["theme"]["name"], "Draft");
  EXPECT_EQ(doc["role"], "unpublished");
  EXPECT_THAT(r.out, testing::StartsWith("{\n  \"theme\": {\n    \"id\": "));
}

TEST_F(ThemeManage, InfoReadsAnOddThemeObjectLeniently) {
  const std::string detail = themesPath() + "/t1";
  struct Case {
    std::string name, body, want;
  } cases[] = {
      {"keys missing or not texts", R"({"theme": {"id": 5, "name": null, "version": ["1"], "s3_base_path": 7,
        "created_at": "then"}, "role": "live"})",
       "Theme: \n  ID:      \n  Role:    live\n  Version: \n  Source:  \n  Created: then\n  Updated: \n"},
      {"not an object", R"({"theme": [1, 2], "role": "development"})",
       "Theme: \n  ID:      \n  Role:    development\n  Version: \n  Source:  \n  Created: \n  Updated: \n"},
      {"absent", R"({"role": ""})", "Theme: \n  ID:      \n  Role:    \n  Version: \n  Source:  \n  Created: \n  Updated: \n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A 200 with a chosen body, for one request only; the next case installs its own.
    platform.injectFault("GET", detail, {.status = 200, .body = c.body, .times = 1});
    auto r = env.run({"theme", "info", "t1"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Values that are not strings print as empty, a string like "then" prints as given, and the
    // storage path line is left out when the value is not a string.
    EXPECT_EQ(r.out, c.want);
  }
}

TEST_F(ThemeManage, InfoAndPublishWithoutAnyUsableTheme) {
  auto r = env.run({"theme", "info"});
  EXPECT_EQ(r.status, 1);
  // Info's message when no live theme exists.
  EXPECT_THAT(r.err, EndsWith("\nno live theme found. Specify a theme ID: quorva theme info <id>\n"));
  r = env.run({"theme", "publish"});
  EXPECT_EQ(r.status, 1);
  // Publish uses its own message when nothing can be published.
  EXPECT_THAT(r.err, EndsWith("\nno themes found. Use 'quorva theme list' to see available themes\n"));

  // A theme that is neither live nor publishable counts for neither.
  addTheme({.name = "Archived", .role = "archived"});
  r = env.run({"theme", "publish"});
  EXPECT_THAT(r.err, EndsWith("\nno themes found. Use 'quorva theme list' to see available themes\n"));
}

TEST_F(ThemeManage, PublishPicksTheFirstPublishableThemeOrSaysTheLiveOneIsLive) {
  auto live = addTheme({.id = "7e7e7e7e-0000-4000-8000-000000000001", .name = "Main \"Live\"", .role = "live"});
  auto r = env.run({"theme", "publish"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The already-live message quotes the name with its inner quotes escaped, so Main "Live" becomes
  // "Main \"Live\"", and shortens the id to 8 characters.
  EXPECT_EQ(r.out, "Theme \"Main \\\"Live\\\"\" (7e7e7e7e) is already live.\n");
  EXPECT_EQ(platform.count("POST", themesPath() + "/" + live.id + "/publish"), 0u);

  auto dev = addTheme({.id = "d0d0d0d0-0000-4000-8000-000000000002", .name = "Dev", .role = "development"});
  addTheme({.id = "e0e0e0e0-0000-4000-8000-000000000003", .name = "Later", .role = "unpublished"});
  platform.clearLog();
  r = env.run({"theme", "publish"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Dev is chosen as the first publishable theme in list order, and Later is left alone.
  EXPECT_EQ(r.out, "Publishing theme: Dev (d0d0d0d0)\n✓ Theme \"Dev\" is now live\n");
  EXPECT_THAT(calls(), ElementsAre("GET " + themesPath(), "POST " + themesPath() + "/" + dev.id + "/publish"));
  auto publish = platform.requests("POST", themesPath() + "/" + dev.id + "/publish").at(0);
  // The publish POST has no body and no Content-Type header.
  EXPECT_EQ(publish.body, "");
  EXPECT_FALSE(publish.hasHeader("Content-Type"));

  platform.clearLog();
  // With an explicit id there is no list request and no already-live check, so one POST is sent
  // even for the live theme.
  r = env.run({"theme", "publish", live.id});
  ASSERT_EQ(r.status, 0) << r.err;
  // Unlike the already-live message, this one prints the name with its quotes unescaped.
  EXPECT_EQ(r.out, "✓ Theme \"Main \"Live\"\" is now live\n");
  EXPECT_THAT(calls(), ElementsAre("POST " + themesPath() + "/" + live.id + "/publish"));
}

TEST_F(ThemeManage, DuplicateDeleteAndRename) {
  auto live = addTheme({.id = "7e7e7e7e-0000-4000-8000-000000000001", .name = "Main", .role = "live"});
  auto r = env.run({"theme", "duplicate", live.id});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "✓ Theme duplicated as \"Copy of Main\"\n");
  r = env.run({"theme", "duplicate", live.id, "--name", "Named"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "✓ Theme duplicated as \"Named\"\n");
  auto copies = platform.requests("POST", themesPath() + "/" + live.id + "/duplicate");
  ASSERT_EQ(copies.size(), 2u);
  // Without --name the request body is an empty object.
  EXPECT_EQ(copies[0].body, "{}");
  EXPECT_EQ(copies[1].body, R"({"name":"Named"})");

  // Index 1 is the first copy, in the store's theme order.
  auto copy = platform.themes(store.id).at(1);
  r = env.run({"theme", "rename", copy.id, "Renamed"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "✓ Theme renamed to \"Renamed\"\n");
  EXPECT_EQ(platform.themes(store.id).at(1).name, "Renamed");

  r = env.run({"theme", "delete", copy.id});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "✓ Theme deleted\n");

  // The platform refuses the live theme without --force, in its own words.
  r = env.run({"theme", "delete", live.id});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, EndsWith("\ncannot delete the live theme without force\n"));
  // --force is sent as the query string force=true; the first attempt had no query.
  r = env.run({"theme", "delete", live.id, "--force"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto deletes = platform.requests("DELETE", themesPath() + "/" + live.id);
  ASSERT_EQ(deletes.size(), 2u);
  EXPECT_EQ(deletes[0].query, "");
  EXPECT_EQ(deletes[1].query, "force=true");
  // Both copies were handled (one renamed then deleted) and the live theme is now gone, so only
  // "Named" remains.
  EXPECT_EQ(platform.themes(store.id).size(), 1u);

  // Failures reach the user unchanged, without a prefix of these commands.
  r = env.run({"theme", "rename", "nope", "X"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, EndsWith("\ntheme not found\n"));
}

TEST_F(ThemeManage, OpenBuildsTheAddressFromTheStore) {
  struct Case {
    std::vector<std::string> args;
    std::string url;
  } cases[] = {
      {{}, "https://demo.quorva.store"},
      {{"t 1&x"}, "https://demo.quorva.store?preview_theme_id=t 1&x"},
      {{"--editor"}, "https://demo.quorva.store/admin/themes/editor"},
      {{"t1", "--editor"}, "https://demo.quorva.store/admin/themes/t1/editor"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    // The test environment records opened URLs instead of launching a browser, and the list is
    // cleared for each case.
    env.openedURLs.clear();
    std::vector<std::string> args{"theme", "open"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = env.run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Opening " + c.url + "...\n");
    EXPECT_THAT(env.openedURLs, ElementsAre(c.url));
  }

  // The Opening line is printed before the browser is tried, so it stays even though the command
  // exits 1.
  env.browserFails = true;
  auto r = env.run({"theme", "open"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Opening https://demo.quorva.store...\n");

  // The store is fetched to build the address. When that fetch fails, nothing is printed and the
  // platform's own error text ends stderr.
  platform.injectFault("GET", "/api/developer/stores/" + store.id, {.status = 404, .body = R"({"error":"store not found"})"});
  r = env.run({"theme", "open"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_THAT(r.err, EndsWith("\nstore not found\n"));
}

TEST_F(ThemeManage, ShareAsksForTheDaysGivenAndThePlatformDecides) {
  auto r = env.run({"theme", "share"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto link = platform.previewLinks().at(0);
  // Without --expires the request asks for 7 days.
  EXPECT_EQ(link.days, 7);
  EXPECT_EQ(r.out,
            "\n"
            "  ✓ Preview link created\n"
            "  URL:     https://demo.quorva.store/?preview_token=" + link.token + "\n"
            "  Expires: 7 days\n"
            "\n"
            "  Share this link with your client for design review.\n"
            "  No login required — read-only access.\n");

  // 0 and 45 are sent unchanged, and the refusal text comes from the platform.
  for (const char* days : {"0", "45"}) {
    SCOPED_TRACE(days);
    platform.clearLog();
    r = env.run({"theme", "share", "--expires", days});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(r.err, EndsWith("\ncreate preview link: expires_in_days must be between 1 and 30\n"));
    auto sent = nlohmann::json::parse(platform.requests("POST", "/api/developer/stores/" + store.id + "/preview-link").at(0).body);
    // The body holds the value exactly as given, as a number.
    EXPECT_EQ(sent, (nlohmann::json{{"expires_in_days", std::stoi(days)}}));
  }
}

}  // namespace
}  // namespace quorva::cmd
