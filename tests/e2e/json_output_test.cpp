// --json on the listings a script reads: standard output holds one JSON
// document and nothing else, with the records' own keys, whatever the
// platform holds (nothing included).

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "e2e_fixture.h"

namespace quorva {
namespace {

using ::testing::ElementsAre;
using Args = std::vector<std::string>;

// Logged in to one store holding two files, and bound to an app through the work directory's
// .quorva/app.json, so that every listing below has records to print.
class JSONOutputE2E : public testkit::BinaryTest {
 protected:
  void SetUp() override {
    store = startLoggedInToOneStore();
    platform.putFile(store.id, "layout/theme.liquid", "<html></html>");
    platform.putFile(store.id, "assets/a&b.css", "body{}");
    // A client secret is given only so that AppInfoWithoutTheSecret can show it never reaches the
    // output.
    app = platform.addApp({.Name = "Cod", .Handle = "cod", .ClientSecret = "shh-secret"});
    testkit::writeFile(work() / ".quorva/app.json", R"({"app_id": ")" + app.ID + "\"}");
  }
  // The run's standard output as the one document it must be.
  // In the order of its keys.
  nlohmann::ordered_json document(const Args& args, testkit::Env extra = {}) const {
    // Besides parsing, the run must succeed with nothing on standard error; a failed parse returns
    // a discarded value instead of throwing, and the accept check beforehand reports the raw text.
    auto r = quorva(args, std::move(extra));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(nlohmann::ordered_json::accept(r.out)) << r.out;
    return nlohmann::ordered_json::parse(r.out, nullptr, false);
  }
  // ordered_json keeps keys as the output gave them, so ElementsAre on this list checks their
  // order as well as their names.
  static std::vector<std::string> keysOf(const nlohmann::ordered_json& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items()) keys.push_back(key);
    return keys;
  }

  fake::Store store;
  api::DeveloperApp app;
};

TEST_F(JSONOutputE2E, StoreListAndThemeFiles) {
  auto stores = document({"store", "list", "--json"});
  ASSERT_EQ(stores.size(), 1u) << stores;
  EXPECT_EQ(stores[0]["id"], store.id);
  EXPECT_EQ(stores[0]["name"], "Demo");
  EXPECT_EQ(stores[0]["subdomain"], "demo");
  EXPECT_EQ(stores[0]["store_url"], "demo.quorva.store");

  auto files = document({"theme", "files", "--json"});
  ASSERT_EQ(files.size(), 2u) << files;
  std::vector<std::string> paths;
  for (const auto& f : files) {
    paths.push_back(f["path"]);
    EXPECT_TRUE(f["size"].is_number()) << f;
  }
  EXPECT_THAT(paths, testing::UnorderedElementsAre("layout/theme.liquid", "assets/a&b.css"));
  EXPECT_THAT(quorva({"theme", "files", "--json"}).out, testing::HasSubstr("a\\u0026b.css"));

  // Nothing to list is an empty document, not a sentence.
  platform.injectFault("GET", "/api/developer/stores/" + store.id + "/files", {.status = 200, .body = R"({"files": []})"});
  // Both faults answer 200 with empty lists, replacing the fake platform's real records; the
  // output must then be exactly an empty array and newline.
  platform.injectFault("GET", "/api/developer/stores", {.status = 200, .body = R"({"stores": []})"});
  EXPECT_EQ(quorva({"store", "list", "--json"}).out, "[]\n");
  EXPECT_EQ(quorva({"theme", "files", "--json"}).out, "[]\n");
}

TEST_F(JSONOutputE2E, WhoamiSaysWhetherTheTokenWasVerified) {
  auto me = document({"auth", "whoami", "--json"});
  EXPECT_THAT(keysOf(me), ElementsAre("logged_in", "name", "email", "api_url", "verified", "developer_id", "active_store"));
  EXPECT_EQ(me["logged_in"], true);
  EXPECT_EQ(me["name"], "Ada Lovelace");
  EXPECT_EQ(me["email"], "ada@example.com");
  EXPECT_EQ(me["api_url"], platform.url());
  EXPECT_EQ(me["verified"], true);

  // The platform does not accept "expired", so whoami cannot verify it and reports the name saved
  // in the credentials instead.
  writeCredentials(R"({"token": "expired", "name": "Old Name", "email": "old@example.com"})");
  me = document({"auth", "whoami", "--json"});
  EXPECT_EQ(me["verified"], false);
  EXPECT_EQ(me["name"], "Old Name");

  // Credentials with no token: only the two keys that need no login remain.
  writeCredentials("{}");
  me = document({"auth", "whoami", "--json"});
  EXPECT_THAT(keysOf(me), ElementsAre("logged_in", "api_url"));
  EXPECT_EQ(me["logged_in"], false);
}

TEST_F(JSONOutputE2E, AppInfoWithoutTheSecret) {
  auto info = document({"app", "info", "--json"});
  EXPECT_EQ(info["id"], app.ID);
  EXPECT_EQ(info["name"], "Cod");
  EXPECT_EQ(info["handle"], "cod");
  EXPECT_FALSE(info.contains("client_secret")) << info;
  EXPECT_THAT(quorva({"app", "info", "--json"}).out, testing::Not(testing::HasSubstr("shh-secret")));
}

}  // namespace
}  // namespace quorva
