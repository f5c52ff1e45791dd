// The six store commands, in-process against the fake platform.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "fake_platform/fake_platform.h"
#include "testkit/testkit.h"

namespace quorva::cmd {
namespace {

namespace fs = std::filesystem;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

// The short form of the missing-store error, printed by open and reset; transfer prints a longer
// form listing three ways to set a store.
constexpr const char* kNoActiveStoreShort = "no active store. Run: quorva store use <store-id>";

// Each test starts with a fake platform that accepts the token tok, the CLI pointed at it through
// the environment, and a config file holding that token.
class StoreCommands : public testing::Test {
 protected:
  // The API URL is set only in the environment, which is why create later expects no api_url in
  // the saved file.
  void SetUp() override {
    platform.acceptToken("tok");
    platform.start();
    env.env["QUORVA_API_URL"] = platform.url();
    login();
  }
  // Overwrites the whole config file, so calling it with no store leaves a file that holds only
  // the token and clears any saved active store.
  void login(const std::string& activeStore = "") {
    std::string json = R"({"token": "tok")";
    if (!activeStore.empty()) json += R"(, "active_store": ")" + activeStore + "\"";
    testkit::writeFile(configPath(), json + "}");
  }
  fs::path configPath() const { return env.home / ".quorva/config.json"; }
  nlohmann::json savedConfig() const { return nlohmann::json::parse(testkit::readFile(configPath())); }

  fake::FakePlatform platform;
  testkit::TestEnv env;
};

// ---- list ----

TEST_F(StoreCommands, ListWithoutStores) {
  // With no stores the command still exits 0 and prints a hint in place of an empty table.
  auto r = env.run({"store", "list"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "No dev stores. Create one with: quorva store create <name>\n");
}

TEST_F(StoreCommands, ListTableMarksTheActiveStoreInsideTheNameCell) {
  // The first id is longer than eight characters and the second is shorter, so the ID column shows
  // a cut id next to a whole one.
  auto a = platform.addStore({.id = "0a1b2c3d-1111-4111-8111-000000000001", .name = "Café Noir", .subdomain = "cafe",
                              .storeType = "beauty", .plan = "pro", .status = "active"});
  auto b = platform.addStore({.id = "short", .name = "Shop", .subdomain = "shop", .storeType = "home_decor",
                              .plan = "enterprise", .status = "provisioning"});
  login(a.id);
  auto r = env.run({"store", "list"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Widths in characters: "Café Noir ◀" is 11 characters, so NAME is 13 wide.
  EXPECT_EQ(r.out,
            "ID        NAME         URL                TYPE        PLAN        STATUS\n"
            "0a1b2c3d  Café Noir ◀  cafe.quorva.store  beauty      pro         active\n"
            "short     Shop         shop.quorva.store  home_decor  enterprise  provisioning\n");

  // An active store that holds a subdomain or a short id marks no row.
  for (const std::string& notAnID : {std::string("cafe"), std::string("0a1b2c3d")}) {
    // The saved active store is the first store's full id, yet no row is marked, so QUORVA_STORE
    // takes precedence over the file, and the marker compares full ids only.
    env.env["QUORVA_STORE"] = notAnID;
    r = env.run({"store", "list"});
    EXPECT_THAT(r.out, Not(HasSubstr("◀"))) << notAnID;
  }
  // --store resolves to the full id, so it marks its row.
  env.env.erase("QUORVA_STORE");
  r = env.run({"store", "list", "--store", "shop"});
  // The marker sits right after the name, inside the padded NAME cell.
  EXPECT_THAT(r.out, HasSubstr("short     Shop ◀ "));
  (void)b;
}

// A platform's names and messages reach the terminal: none may carry an escape sequence or a line of its own.
TEST_F(StoreCommands, NamesAndMessagesFromThePlatformAreShownEscaped) {
  // The name holds an escape byte, a bell byte and a line feed. The list must print them as \x1b,
  // \a and \n, so the table keeps one line per store.
  platform.addStore({.id = "0a1b2c3d-1111-4111-8111-000000000001", .name = "Evil\x1b]0;pwned\x07\nshop",
                     .subdomain = "evil"});
  login("");
  auto r = env.run({"store", "list"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("  Evil\\x1b]0;pwned\\a\\nshop  "));
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos);

  // When the error body is JSON, only its error field is shown, after unescaping, with control
  // bytes written as escapes. A fault set with times 1 affects a single request.
  platform.injectFault("GET", "/api/developer/stores", {.status = 500, .body = "{\"error\":\"db\\u001b[2J down\"}", .times = 1});
  r = env.run({"store", "list"});
  EXPECT_THAT(r.err, EndsWith("\ndb\\x1b[2J down\n"));
  // A body that is not JSON is shown whole after API error (502). The carriage return is escaped,
  // but the line feed stays a real line break.
  platform.injectFault("GET", "/api/developer/stores", {.status = 502, .body = "bad\r\ngateway", .times = 1});
  r = env.run({"store", "list"});
  EXPECT_THAT(r.err, EndsWith("\nAPI error (502): bad\\r\ngateway\n"));
}

// An HTTP error, a dropped connection and a refused connection all end with status 1. The last two
// are reported as request failed, not as an API error.
TEST_F(StoreCommands, PlatformFailuresAreReportedUnchanged) {
  platform.injectFault("GET", "/api/developer/stores", {.status = 503, .body = "<html>down</html>", .times = 1});
  auto r = env.run({"store", "list"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, EndsWith("\nAPI error (503): <html>down</html>\n"));

  platform.injectFault("GET", "/api/developer/stores", {.dropConnection = true, .times = 1});
  r = env.run({"store", "list"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("\nrequest failed: "));

  env.env["QUORVA_API_URL"] = "http://127.0.0.1:1";  // nothing listens: refused
  r = env.run({"store", "list"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("\nrequest failed: "));
  // Nothing is written to standard output when the request fails.
  EXPECT_EQ(r.out, "");
}

// ---- create ----

TEST_F(StoreCommands, CreateSavesTheNewStoreAsActive) {
  auto r = env.run({"store", "create", "My Shop", "--type", "serums", "--plan", "starter"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto created = platform.stores().at(0);
  EXPECT_EQ(r.out, "✓ Dev store created: My Shop\n"
                   "  URL: https://" + created.storeURL + "\n"
                   "  ID:  " + created.id + "\n"
                   "  Set as active store\n");
  // --type and --plan are sent as store_type and plan_override.
  auto body = nlohmann::json::parse(platform.requests("POST", "/api/developer/stores").at(0).body);
  EXPECT_EQ(body, (nlohmann::json{{"name", "My Shop"}, {"store_type", "serums"}, {"plan_override", "starter"}}));
  auto saved = savedConfig();
  // The new id is saved as active and the token already in the file is kept.
  EXPECT_EQ(saved["active_store"], created.id);
  EXPECT_EQ(saved["token"], "tok");
  // The API URL came from the environment: it stays out of the file.
  EXPECT_FALSE(saved.contains("api_url"));
}

// An empty value, given either as a separate argument or after =, counts as not given, so both
// requests carry the default type and plan.
TEST_F(StoreCommands, CreateDefaultsForEmptyTypeAndPlan) {
  for (const auto& args : {std::vector<std::string>{"store", "create", "A"},
                           std::vector<std::string>{"store", "create", "B", "--type", "", "--plan="}}) {
    ASSERT_EQ(env.run(args).status, 0);
  }
  for (const auto& req : platform.requests("POST", "/api/developer/stores")) {
    auto body = nlohmann::json::parse(req.body);
    EXPECT_EQ(body["store_type"], "beauty");
    EXPECT_EQ(body["plan_override"], "enterprise");
  }
}

// The argument count is checked before any request, so the platform sees none.
TEST_F(StoreCommands, CreateNeedsExactlyOneName) {
  auto r = env.run({"store", "create"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, EndsWith("\naccepts 1 arg(s), received 0\n"));
  r = env.run({"store", "create", "a", "b"});
  EXPECT_THAT(r.err, EndsWith("\naccepts 1 arg(s), received 2\n"));
  EXPECT_THAT(platform.requests(), IsEmpty());
}

// The store was created, so the command succeeds; a selection that was not
// kept must not pass silently.
TEST_F(StoreCommands, CreateSucceedsButWarnsWhenTheSelectionCannotBeSaved) {
  env.home = "/proc/self";  // nothing can be created there, not even by root
  // The token comes from the environment because no config file can be read under this home.
  env.env["QUORVA_TOKEN"] = "tok";
  auto r = env.run({"store", "create", "Kept"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("✓ Dev store created: Kept\n"));
  EXPECT_THAT(r.out, EndsWith("  Set as active store\n"));
  // The warning names the step that failed and ends with the command to select the new store by
  // hand, using its id.
  EXPECT_THAT(r.err, StartsWith("⚠ could not save the active store (create config dir: "));
  EXPECT_THAT(r.err, EndsWith("); select it with: quorva store use " + platform.stores().back().id + "\n"));
}

TEST_F(StoreCommands, CreateRefusedByThePlatform) {
  // The platform rejects the type, and its message becomes the whole error with nothing on
  // standard output.
  auto r = env.run({"store", "create", "X", "--type", "boats"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, EndsWith("\ninvalid store_type \"boats\"\n"));
  EXPECT_EQ(r.out, "");
}

// ---- use ----

TEST_F(StoreCommands, UseSavesTheIdFromTheReply) {
  // The argument is a subdomain and is sent as the path segment. The value saved is the id from
  // the reply, not the argument.
  auto store = platform.addStore({.name = "Alpha", .subdomain = "alpha"});
  auto r = env.run({"store", "use", "alpha"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "✓ Active store: Alpha (" + store.storeURL + ")\n");
  EXPECT_EQ(savedConfig()["active_store"], store.id);
  EXPECT_EQ(platform.requests().back().path, "/api/developer/stores/alpha");
}

// A CI secret passed in the environment must never land in the file.
TEST_F(StoreCommands, UseSavesTheFilesTokenAndNotTheEnvironments) {
  auto store = platform.addStore({.name = "Alpha", .subdomain = "alpha"});
  // The environment token differs from the file's token, and after use the file must still hold
  // only tok.
  platform.acceptToken("ci-secret");
  env.env["QUORVA_TOKEN"] = "ci-secret";
  ASSERT_EQ(env.run({"store", "use", "alpha"}).status, 0);
  EXPECT_EQ(testkit::readFile(configPath()), "{\n  \"token\": \"tok\",\n  \"active_store\": \"" + store.id + "\"\n}");

  // With no config file, the environment token must not be written either, so the new file holds
  // only the active store.
  fs::remove(configPath());
  auto r = env.run({"store", "create", "Beta"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(testkit::readFile(configPath()), "{\n  \"active_store\": \"" + platform.stores().back().id + "\"\n}");
}

TEST_F(StoreCommands, UseOfAnUnknownStore) {
  // The error shows the platform's message after a store not found prefix.
  auto r = env.run({"store", "use", "ghost"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, EndsWith("\nstore not found: store not found\n"));
  // A failed use leaves the saved config unchanged.
  EXPECT_EQ(savedConfig().contains("active_store"), false);
}

// Unlike create, a failed save makes use exit with status 1, with no success line on either
// stream.
TEST_F(StoreCommands, UseReportsAFailedSaveAndPrintsNothing) {
  platform.addStore({.name = "Alpha", .subdomain = "alpha"});
  env.home = "/proc/self";
  env.env["QUORVA_TOKEN"] = "tok";
  auto r = env.run({"store", "use", "alpha"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_THAT(r.err, Not(HasSubstr("✓")));
}

// ---- open ----

TEST_F(StoreCommands, OpenNeedsAnActiveStore) {
  // Without an active store, open fails before any request or browser launch.
  auto r = env.run({"store", "open"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, EndsWith(std::string("\n") + kNoActiveStoreShort + "\n"));
  EXPECT_THAT(platform.requests(), IsEmpty());
  EXPECT_THAT(env.openedURLs, IsEmpty());
}

TEST_F(StoreCommands, OpenOpensTheStorefront) {
  auto store = platform.addStore({.name = "Alpha", .subdomain = "alpha"});
  login(store.id);
  auto r = env.run({"store", "open", "ignored"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Opening https://" + store.storeURL + "...\n");
  EXPECT_EQ(env.openedURLs, std::vector<std::string>{"https://" + store.storeURL});

  // The Opening line still appears when the browser launch fails, and the launch error then ends
  // the output.
  env.browserFails = true;
  r = env.run({"store", "open"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Opening https://" + store.storeURL + "...\n");
  EXPECT_THAT(r.err, EndsWith("executable file not found in $PATH\n"));
}

// ---- reset ----

TEST_F(StoreCommands, Reset) {
  // The first run has no active store and gets the short error.
  auto r = env.run({"store", "reset"});
  EXPECT_THAT(r.err, EndsWith(std::string("\n") + kNoActiveStoreShort + "\n"));

  auto store = platform.addStore({.name = "Alpha"});
  login(store.id);
  r = env.run({"store", "reset"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "✓ Store data reset. Fresh sample data is being seeded.\n");
  EXPECT_EQ(platform.resetCount(store.id), 1);
  // Reset is posted with an empty body and no Content-Type header.
  auto req = platform.requests("POST", "/api/developer/stores/" + store.id + "/reset").at(0);
  EXPECT_EQ(req.body, "");
  EXPECT_FALSE(req.hasHeader("Content-Type"));

  // The wildcard path matches the reset URL, and an empty error body still yields API error (403)
  // followed by a colon.
  platform.injectFault("POST", "/api/developer/stores/*", {.status = 403, .body = ""});
  r = env.run({"store", "reset"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, EndsWith("\nAPI error (403): \n"));
}

// ---- transfer ----

TEST_F(StoreCommands, TransferChecksInOrder) {
  // Without --email the parser refuses before the gate, even for a logged-out user.
  fs::remove(configPath());
  auto r = env.run({"store", "transfer"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, EndsWith("\nrequired flag(s) \"email\" not set\n"));

  login();
  // An empty --email satisfies the parser's required check, so the next failure is the missing
  // store, shown in its long form.
  r = env.run({"store", "transfer", "--email", ""});
  EXPECT_THAT(r.err, EndsWith("\nno active store. Set one with:\n  quorva store use <store-id>\n"
                              "  quorva theme dev --store=<subdomain>\n  Add store to quorva.toml\n"));

  // The active store is checked only for being set, not against the platform. Here the empty email
  // is finally rejected, and no request was sent in any of the three runs.
  login("some-store");
  r = env.run({"store", "transfer", "--email="});
  EXPECT_THAT(r.err, EndsWith("\n--email is required\n"));
  EXPECT_THAT(platform.requests(), IsEmpty());
}

TEST_F(StoreCommands, TransferInitiated) {
  auto store = platform.addStore({.name = "Alpha"});
  login(store.id);
  auto r = env.run({"store", "transfer", "--email", "merchant@example.com"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "\n"
            "  ✓ Transfer initiated\n"
            "  Client:  merchant@example.com\n"
            "  Status:  pending\n"
            "  Message: Transfer invitation sent to merchant@example.com\n"
            "\n");
  // The fake records exactly one transfer, with the store's id and the email given.
  auto transfers = platform.transfers();
  ASSERT_EQ(transfers.size(), 1u);
  EXPECT_EQ(transfers[0].storeID, store.id);
  EXPECT_EQ(transfers[0].email, "merchant@example.com");

  // The platform rejects the address, and its message is prefixed with initiate transfer.
  r = env.run({"store", "transfer", "--email", "not-an-address"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, EndsWith("\ninitiate transfer: a valid merchant_email is required\n"));
}

}  // namespace
}  // namespace quorva::cmd
