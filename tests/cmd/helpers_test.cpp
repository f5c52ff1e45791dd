// The authenticated command gate: order of checks, the project file, and every form of --store.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/client.h"
#include "cmd/helpers.h"
#include "fake_platform/fake_platform.h"
#include "testkit/testkit.h"

namespace quorva::cmd {
namespace {

namespace fs = std::filesystem;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

constexpr const char* kNoActiveStoreShared =
    "no active store. Set one with:\n"
    "  quorva store use <store-id>\n"
    "  quorva theme dev --store=<subdomain>\n"
    "  Add store to quorva.toml";

// Stores whose names and subdomains overlap on purpose.
struct Seeded {
  fake::Store alpha, beta, eightChars, nameFirst, subdomainSecond;
};

Seeded seed(fake::FakePlatform& platform) {
  Seeded s;
  s.alpha = platform.addStore({.id = "11111111-aaaa-4bbb-8ccc-000000000001", .name = "Alpha Shop", .subdomain = "alpha"});
  s.beta = platform.addStore({.id = "22222222-aaaa-4bbb-8ccc-000000000002", .name = "beta.co", .subdomain = "betashop"});
  s.eightChars =
      platform.addStore({.id = "33333333-aaaa-4bbb-8ccc-000000000003", .name = "Eight", .subdomain = "abcdefgh"});
  // "twin" is the first store's name and the second store's subdomain: list order decides.
  s.nameFirst = platform.addStore({.id = "44444444-aaaa-4bbb-8ccc-000000000004", .name = "twin", .subdomain = "first"});
  s.subdomainSecond =
      platform.addStore({.id = "55555555-aaaa-4bbb-8ccc-000000000005", .name = "Second", .subdomain = "twin"});
  return s;
}

struct StoreForm {
  const char* value;
  std::string expected;  // the identifier, or the error message
  bool ok;
  std::size_t listCalls;
};

class ResolveStore : public testing::Test {
 protected:
  void SetUp() override {
    platform.acceptToken("tok");
    stores = seed(platform);
    platform.start();
  }
  fake::FakePlatform platform;
  Seeded stores;
};

TEST_F(ResolveStore, EveryForm) {
  const std::vector<StoreForm> forms = {
      // Full identifier: taken as it is, even when no such store exists.
      {"99999999-9999-4999-8999-999999999999", "99999999-9999-4999-8999-999999999999", true, 0},
      {"11111111", stores.alpha.id, true, 1},
      // A subdomain that looks like a short identifier is taken as one.
      {"abcdefgh", R"(no store found matching "abcdefgh")", false, 1},
      {"abcdefgh.quorva.store", stores.eightChars.id, true, 1},
      {"https://abcdefgh.quorva.store/products/x?y=1", stores.eightChars.id, true, 1},
      {"http://alpha.quorva.store", stores.alpha.id, true, 1},
      {"alpha", stores.alpha.id, true, 1},
      {"Alpha Shop", stores.alpha.id, true, 1},
      // A name with a dot matches by name; its reduced form is only compared with subdomains.
      {"beta.co", stores.beta.id, true, 1},
      {"twin", stores.nameFirst.id, true, 1},
      {"ALPHA", R"(no store found matching "ALPHA". Run: quorva store list)", false, 1},
      {"nowhere", R"(no store found matching "nowhere". Run: quorva store list)", false, 1},
      // Lengths count characters: eight characters in more than eight bytes is a short identifier.
      {"ééééééé1", R"(no store found matching "ééééééé1")", false, 1},
      {"bad\"one\n!", R"(no store found matching "bad\"one\n!". Run: quorva store list)", false, 1},
  };
  api::Client client(platform.url(), "tok");
  for (const auto& form : forms) {
    platform.clearLog();
    auto id = resolveStore(client, form.value);
    ASSERT_EQ(id.has_value(), form.ok) << form.value;
    EXPECT_EQ(form.ok ? *id : id.error().message, form.expected) << form.value;
    EXPECT_EQ(platform.count("GET", "/api/developer/stores"), form.listCalls) << form.value;
    EXPECT_EQ(platform.requests().size(), form.listCalls) << form.value;
  }
}

TEST_F(ResolveStore, ListFailureIsWrapped) {
  platform.injectFault("GET", "/api/developer/stores", {.status = 500, .body = R"({"error":"db down"})"});
  api::Client client(platform.url(), "tok");
  for (const char* value : {"11111111", "alpha"}) {
    auto id = resolveStore(client, value);
    ASSERT_FALSE(id);
    EXPECT_EQ(id.error().message, "list stores: db down");
  }
}

TEST(ActiveStoreID, SharedMessage) {
  config::Config config;
  const api::Client client("http://127.0.0.1:1", "tok");
  Session session{config, client, ""};
  auto id = activeStoreID(session);
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error().message, kNoActiveStoreShared);
  session.store = "s";
  EXPECT_EQ(*activeStoreID(session), "s");
}

// ---- the gate, through real commands ----

class Gate : public testing::Test {
 protected:
  void SetUp() override {
    platform.acceptToken("tok");
    stores = seed(platform);
    platform.start();
    env.env["QUORVA_API_URL"] = platform.url();
  }
  void login(const std::string& activeStore = "") {
    std::string json = R"({"token": "tok")";
    if (!activeStore.empty()) json += R"(, "active_store": ")" + activeStore + "\"";
    testkit::writeFile(env.home / ".quorva/config.json", json + "}");
  }
  // `store reset` posts to the store the gate chose, so the log shows the choice.
  std::vector<std::string> resetTargets() const {
    std::vector<std::string> out;
    for (const auto& r : platform.requests()) {
      if (r.method == "POST" && r.path.ends_with("/reset")) out.push_back(r.path);
    }
    return out;
  }
  static std::string resetPath(const std::string& id) { return "/api/developer/stores/" + id + "/reset"; }

  fake::FakePlatform platform;
  testkit::TestEnv env;
  Seeded stores;
};

TEST_F(Gate, NotLoggedInComesBeforeEverythingElse) {
  testkit::writeFile(env.cwd / "quorva.toml", "[environments.development]\nstore = \"toml-store\"\n");
  auto r = env.run({"store", "reset", "--store", "no-such-store"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, EndsWith("\nnot logged in. Run: quorva auth login\n"));
  EXPECT_THAT(platform.requests(), IsEmpty());
}

TEST_F(Gate, UnreadableCredentialsAreReportedWithContext) {
  testkit::writeFile(env.home / ".quorva/config.json", "{not json");
  auto r = env.run({"store", "list"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("\nload config: parse config: "));
  EXPECT_THAT(platform.requests(), IsEmpty());
}

TEST_F(Gate, TokenFromTheEnvironmentIsALogin) {
  env.env["QUORVA_TOKEN"] = "tok";
  env.env["QUORVA_STORE"] = stores.alpha.id;
  auto r = env.run({"store", "reset"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(resetTargets(), std::vector{resetPath(stores.alpha.id)});
}

TEST_F(Gate, StorePrecedence) {
  testkit::writeFile(env.cwd / "quorva.toml", "[environments.development]\nstore = \"" + stores.beta.id + "\"\n");

  login();  // only the project file names a store
  EXPECT_EQ(env.run({"store", "reset"}).status, 0);
  login(stores.eightChars.id);  // the credentials file beats the project file
  EXPECT_EQ(env.run({"store", "reset"}).status, 0);
  env.env["QUORVA_STORE"] = stores.nameFirst.id;  // the environment beats the file
  EXPECT_EQ(env.run({"store", "reset"}).status, 0);
  auto r = env.run({"store", "reset", "--store", "alpha"});  // --store beats everything
  EXPECT_EQ(r.status, 0) << r.err;

  EXPECT_EQ(resetTargets(), (std::vector{resetPath(stores.beta.id), resetPath(stores.eightChars.id),
                                         resetPath(stores.nameFirst.id), resetPath(stores.alpha.id)}));
  // --store is resolved afresh on every run and not saved by a command that does not save.
  EXPECT_THAT(testkit::readFile(env.home / ".quorva/config.json"), HasSubstr(stores.eightChars.id));
}

TEST_F(Gate, ProjectFileIsFoundAboveAndByEnvironment) {
  login();
  testkit::writeFile(env.dir / "quorva.toml",
                     "[environments.development]\nstore = 'dev-store'\n"
                     "[environments.staging]\nstore = \"" + stores.alpha.id + "\"\n");
  fs::create_directories(env.cwd / "a/b");
  env.cwd = env.cwd / "a/b";  // the file is three levels up
  EXPECT_EQ(env.run({"store", "reset", "-e", "staging"}).status, 0);
  EXPECT_EQ(env.run({"store", "reset", "--environment=development"}).status, 1);  // "dev-store" is not on the platform
  EXPECT_EQ(resetTargets(), (std::vector{resetPath(stores.alpha.id), resetPath("dev-store")}));

  // An environment the file lacks selects nothing, silently.
  platform.clearLog();
  auto r = env.run({"store", "reset", "-e", "production"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, EndsWith("\nno active store. Run: quorva store use <store-id>\n"));
  EXPECT_THAT(r.err, Not(HasSubstr("production")));
  EXPECT_THAT(platform.requests(), IsEmpty());
}

TEST_F(Gate, OverlongProjectFileSelectsNothing) {
  login();
  testkit::writeFile(env.cwd / "quorva.toml",
                     "[environments.development]\nstore = \"" + stores.alpha.id + "\"\n" + std::string(70000, 'x'));
  auto r = env.run({"store", "transfer", "--email", "m@example.com"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, EndsWith(std::string("\n") + kNoActiveStoreShared + "\n"));
  EXPECT_THAT(platform.requests(), IsEmpty());
}

// The file usually arrives with a cloned project: its store is used as written,
// but only ever as one path segment, never as a way to another endpoint.
TEST_F(Gate, ProjectStoreIsUsedAsWrittenButStaysOnePathSegment) {
  platform.allowUnexpectedRequests();  // odd store values lead to paths no route serves, on purpose
  login();
  struct Case {
    const char* value;
    const char* target;
  };
  for (const Case& c : {Case{"abc # dev", "/api/developer/stores/abc%20%23%20dev/reset"},
                        Case{"../apps/x", "/api/developer/stores/..%2Fapps%2Fx/reset"},
                        Case{"x?y", "/api/developer/stores/x%3Fy/reset"},
                        Case{"..", "/api/developer/stores/%2E%2E/reset"}}) {
    SCOPED_TRACE(c.value);
    platform.clearLog();
    testkit::writeFile(env.cwd / "quorva.toml",
                       std::string("[environments.development]\nstore = \"") + c.value + "\"\n");
    auto r = env.run({"store", "reset"});
    EXPECT_EQ(r.status, 1);
    ASSERT_EQ(platform.requests().size(), 1u);
    EXPECT_EQ(platform.requests()[0].rawTarget, c.target);
  }
}

TEST_F(Gate, StoreThatMatchesNothingStopsBeforeTheBody) {
  login(stores.alpha.id);
  auto r = env.run({"store", "reset", "-s", "https://nowhere.quorva.store/"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, EndsWith("\nno store found matching \"https://nowhere.quorva.store/\". Run: quorva store list\n"));
  ASSERT_EQ(platform.requests().size(), 1u);
  EXPECT_EQ(platform.requests()[0].path, "/api/developer/stores");
  EXPECT_THAT(resetTargets(), IsEmpty());

  platform.clearLog();
  r = env.run({"store", "reset", "--store=zzzzzzzz"});
  EXPECT_THAT(r.err, EndsWith("\nno store found matching \"zzzzzzzz\"\n"));
  EXPECT_EQ(platform.requests().size(), 1u);
}

TEST_F(Gate, FullIdentifierIsNotCheckedTheBodyMeetsThePlatformError) {
  login();
  auto r = env.run({"store", "reset", "--store", "99999999-9999-4999-8999-999999999999"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(platform.count("GET", "/api/developer/stores"), 0u);
  EXPECT_EQ(resetTargets(), std::vector{resetPath("99999999-9999-4999-8999-999999999999")});
  EXPECT_THAT(r.err, EndsWith("\nstore not found\n"));
}

TEST_F(Gate, PlatformFailureWhileResolvingIsReported) {
  login();
  platform.injectFault("GET", "/api/developer/stores", {.dropConnection = true});
  auto r = env.run({"store", "list", "--store", "alpha"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("\nlist stores: request failed: "));
}

}  // namespace
}  // namespace quorva::cmd
