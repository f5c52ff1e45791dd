// The app commands as a user runs them: the built binary, answers piped on
// standard input or standard input closed, the fake platform recording bodies.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "e2e_fixture.h"

namespace quorva {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using Args = std::vector<std::string>;

// SetUp makes the fake platform accept "tok" and writes a credentials file holding the same token,
// so every command runs authenticated against the fake.
class AppE2E : public testkit::BinaryTest {
 protected:
  void SetUp() override {
    fs::create_directories(work);
    platform.acceptToken("tok");
    platform.start();
    writeCredentials(R"({"token": "tok"})");
  }
  // Every run uses work as its directory. Tests that pass no text rely on each prompt taking its
  // default.
  testkit::RunResult quorva(const Args& args, const std::string& stdinText = "") const {
    return quorvaIn(work, args, {}, {.stdinText = stdinText});
  }
  // Only POST and PUT are kept, so counts measure creates and updates and ignore reads. Each call
  // re-reads the platform's full request list.
  std::vector<fake::RecordedRequest> writes() const {
    std::vector<fake::RecordedRequest> out;
    for (auto& r : platform.requests())
      if (r.method == "POST" || r.method == "PUT") out.push_back(r);
    return out;
  }
  json binding() const { return json::parse(testkit::pythonJSON(work / ".quorva/app.json")); }

  // Named so that app init proposes the handle "cod-verification".
  fs::path work = dir / "cod-verification";
};

// Three empty answers take the proposed defaults, which show up as the localhost URLs in the POST
// body. The comma-separated scopes answer becomes a two-element array.
TEST_F(AppE2E, InitThenDeployCreatesWithPipedAnswersThenUpdatesWithStdinClosed) {
  // Eight answers in one pipe write: each question takes its own line.
  auto r = quorva({"app", "init"}, "Cod\ncod\nPay later\n\n\n\nread_orders, write_webhooks\npublic\n");
  ASSERT_EQ(r.status, 0) << r.err;
  const json t = json::parse(testkit::tomllibAsJSON(work / "quorva.app.toml"));
  EXPECT_EQ(t["name"], "Cod");
  EXPECT_EQ(t["tagline"], "Pay later");
  EXPECT_EQ(t["distribution"], "public");

  // The first deploy finds no binding, so it asks to create. Answering y produces exactly one
  // POST.
  r = quorva({"app", "deploy"}, "y\n");
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(writes().size(), 1u);
  EXPECT_EQ(writes()[0].method, "POST");
  EXPECT_EQ(writes()[0].body,
            R"({"name":"Cod","handle":"cod","tagline":"Pay later","app_url":"http://localhost:3000",)"
            R"("embedded_url":"http://localhost:3000","distribution":"public",)"
            R"("redirect_urls":["http://localhost:8080/oauth/callback"],"allowed_origins":["http://localhost:3000"],)"
            R"("requested_scopes":["read_orders","write_webhooks"],"webhook_subscriptions":[)"
            R"({"topic":"orders/create","callback_url":"http://localhost:8080/webhooks/quorva"},)"
            R"({"topic":"app/uninstalled","callback_url":"http://localhost:8080/webhooks/quorva"}]})");
  // The first app on the platform is the one just created. Its ID and client secret are printed
  // and its ID is stored in the binding.
  const auto app = platform.apps().at(0);
  EXPECT_THAT(r.out, HasSubstr("Create this app on Quorva? [Y/n]: ✓ Deployed cod (id " + app.ID + ")\n"));
  EXPECT_THAT(r.out, EndsWith("  client_secret: " + app.ClientSecret + "\n"));
  EXPECT_EQ(binding()["app_id"], app.ID);

  // Remove the scopes and the auth table; standard input closed takes the confirmation as yes.
  testkit::writeFile(work / "quorva.app.toml", "name = \"Cod\"\nhandle = \"cod\"\ntagline = \"Pay later\"\n"
                                               "distribution = \"public\"\napp_url = \"http://localhost:3000\"\n"
                                               "embedded_url = \"http://localhost:3000\"\n");
  // A second deploy with the same binding sends a PUT. The printed diff lists each removed scope,
  // URL and webhook before the prompt.
  r = quorva({"app", "deploy"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "\nDiff for cod\n"
            "  scopes: [read_orders, write_webhooks] → []\n"
            "  redirect_urls: [http://localhost:8080/oauth/callback] → []\n"
            "  allowed_origins: [http://localhost:3000] → []\n"
            "  webhook -: app/uninstalled → http://localhost:8080/webhooks/quorva\n"
            "  webhook -: orders/create → http://localhost:8080/webhooks/quorva\n"
            "\nPush these changes? [Y/n]: ✓ Deployed cod (id " + app.ID + ")\n");
  ASSERT_EQ(writes().size(), 2u);
  EXPECT_EQ(writes()[1].method, "PUT");
  EXPECT_EQ(writes()[1].body,
            R"({"name":"Cod","handle":"cod","tagline":"Pay later","app_url":"http://localhost:3000",)"
            R"("embedded_url":"http://localhost:3000","distribution":"public","redirect_urls":[],)"
            R"("allowed_origins":[],"requested_scopes":[],"webhook_subscriptions":[]})");
  // Once the manifest matches the server, deploy prints only the no-changes line.
  r = quorva({"app", "deploy"});
  EXPECT_EQ(r.out, "✓ No changes to deploy — manifest matches server.\n");
}

TEST_F(AppE2E, DeclinedDeployAndInitWithStdinClosed) {
  // With no answers, init writes the default manifest, and the handle comes from the working
  // directory's name.
  auto r = quorva({"app", "init"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(testkit::readFile(work / "quorva.app.toml").size(), 541u);  // the 21 lines of the defaults
  EXPECT_EQ(json::parse(testkit::tomllibAsJSON(work / "quorva.app.toml"))["handle"], "cod-verification");

  // Anything other than a yes answer cancels, and no create request is sent.
  r = quorva({"app", "deploy"}, "no\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, EndsWith("Create this app on Quorva? [Y/n]: Cancelled.\n"));
  EXPECT_THAT(writes(), IsEmpty());
}

TEST_F(AppE2E, LinkPicksFromPipedChoiceOrTheFirstWithStdinClosed) {
  platform.addApp({.Name = "One", .Handle = "one"});
  auto two = platform.addApp({.Name = "Two", .Handle = "two", .RequestedScopes = {"read_orders"}});
  // Choice 2 selects the second listed app. The binding records its ID, handle and the platform's
  // URL as host, and the manifest is rebuilt from the server's scopes.
  auto r = quorva({"app", "link"}, "2\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Pick an app to link:\n  1. One (one)\n  2. Two (two)\nChoice [1]: ✓ Linked to Two (two)\n"
            "✓ Wrote quorva.app.toml from server config\n");
  EXPECT_EQ(binding(), (json{{"app_id", two.ID}, {"handle", "two"}, {"host", platform.url()}}));
  EXPECT_EQ(json::parse(testkit::tomllibAsJSON(work / "quorva.app.toml"))["access"]["scopes"],
            json::array({"read_orders"}));

  // With no answer, the default choice 1 links the first app. Linking sends no POST or PUT, only
  // reads.
  r = quorva({"app", "link"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, EndsWith("Choice [1]: ✓ Linked to One (one)\n"));
  EXPECT_EQ(binding()["handle"], "one");
  EXPECT_THAT(writes(), IsEmpty());

  r = quorva({"app", "info"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("handle           one\n"));
}

}  // namespace
}  // namespace quorva
