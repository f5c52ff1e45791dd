// The developer-app operations: their bodies and how they fall back from the
// enveloped answer to a bare record, counted in requests.

#include "api_fixture.h"

namespace quorva::api::test {
namespace {

using ::testing::ElementsAre;

const std::string kApp = R"({"id":"app-1","name":"Loyalty","handle":"loyalty","client_id":"c1"})";

// The create and update tests compare request bodies with the exact JSON text of this mutation, so
// a change to a field here must be matched in those expected strings.
class AppTest : public ApiTest {
 protected:
  DeveloperAppMutation mutation() const {
    return {.Name = "Loyalty", .Handle = "loyalty", .AppURL = "https://app.example", .RequestedScopes = {"read_orders"}};
  }
};

// The apps come back in the order they were added: "two" was added second and is read at index 1.
// An envelope that parses needs no second request.
TEST_F(AppTest, ListReadsTheEnvelopeInOneRequest) {
  platform.addApp({.Name = "One", .Handle = "one"});
  platform.addApp({.Name = "Two", .Handle = "two"});
  auto got = client().ListDeveloperApps();
  ASSERT_TRUE(got.has_value()) << got.error().message;
  ASSERT_EQ(got->size(), 2u);
  EXPECT_EQ((*got)[1].Handle, "two");
  EXPECT_EQ(platform.count("GET", "/api/developer/apps"), 1u);
}

// With bare answers switched on, the first answer is not read as an envelope. The client asks
// again and reads the bare list, so the path is counted twice.
TEST_F(AppTest, ListFallsBackToABareListWithASecondRequest) {
  platform.addApp({.Name = "One", .Handle = "one"});
  platform.setBareAppAnswers(true);
  auto got = client().ListDeveloperApps();
  ASSERT_TRUE(got.has_value()) << got.error().message;
  ASSERT_EQ(got->size(), 1u);
  EXPECT_EQ((*got)[0].Name, "One");
  EXPECT_EQ(platform.count("GET", "/api/developer/apps"), 2u);
}

// The two faults answer one request each, in turn. When both fail there is exactly one retry, and
// the error kept is the first one ("first", not "second"). clearLog() resets the count. After
// that, a 500 followed by a bare list succeeds, and the list is read from kApp.
TEST_F(AppTest, ListRetriesAfterAFailureAndReportsTheFirstErrorWhenBothFail) {
  platform.injectFault("GET", "/api/developer/apps", {.status = 500, .body = R"({"error":"first"})", .times = 1});
  platform.injectFault("GET", "/api/developer/apps", {.status = 503, .body = R"({"error":"second"})", .times = 1});
  auto got = client().ListDeveloperApps();
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().message, "first");
  EXPECT_EQ(platform.count("GET", "/api/developer/apps"), 2u);

  platform.clearLog();
  platform.injectFault("GET", "/api/developer/apps", {.status = 500, .body = R"({"error":"once"})", .times = 1});
  platform.injectFault("GET", "/api/developer/apps", {.status = 200, .body = "[" + kApp + "]", .times = 1});
  auto second = client().ListDeveloperApps();
  ASSERT_TRUE(second.has_value()) << second.error().message;
  ASSERT_EQ(second->size(), 1u);
  EXPECT_EQ((*second)[0].ID, "app-1");
}

// A 200 whose object has no "apps" member gives an empty list with no fallback request.
TEST_F(AppTest, ListWithoutAppsMemberIsEmpty) {
  platform.injectFault("GET", "/api/developer/apps", {.status = 200, .body = "{}"});
  auto got = client().ListDeveloperApps();
  ASSERT_TRUE(got.has_value());
  EXPECT_TRUE(got->empty());
  EXPECT_EQ(platform.count("GET", "/api/developer/apps"), 1u);
}

// An envelope holding a null app counts as no answer and triggers the bare-record request. The
// null comes from a fault that serves only the first request, so the second request gets the bare
// record.
TEST_F(AppTest, GetReadsTheEnvelopeOrAsksAgainForABareRecord) {
  auto app = platform.addApp({.Name = "One", .Handle = "one"});
  const std::string path = "/api/developer/apps/" + app.ID;

  auto enveloped = client().GetDeveloperApp(app.ID);
  ASSERT_TRUE(enveloped.has_value()) << enveloped.error().message;
  EXPECT_EQ(enveloped->Handle, "one");
  EXPECT_EQ(platform.count("GET", path), 1u);

  platform.clearLog();
  platform.injectFault("GET", path, {.status = 200, .body = R"({"app":null})", .times = 1});
  platform.setBareAppAnswers(true);
  auto bare = client().GetDeveloperApp(app.ID);
  ASSERT_TRUE(bare.has_value()) << bare.error().message;
  EXPECT_EQ(bare->ID, app.ID);
  EXPECT_EQ(platform.count("GET", path), 2u);
}

// An error answer is returned as it stands, with its kind, and is not retried with the bare form.
TEST_F(AppTest, GetFailureIsReturnedAtOnce) {
  auto got = client().GetDeveloperApp("missing");
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().message, "app not found");
  EXPECT_EQ(got.error().kind, ErrorKind::notFound);
  EXPECT_EQ(platform.count("GET", "/api/developer/apps/missing"), 1u);
}

// Unlike update, create is not sent again for a bare answer: a second POST would make a second
// app, which the count of one app rules out. The bare record still carries a client secret.
TEST_F(AppTest, CreateSendsTheMutationOnceEvenWhenTheAnswerIsBare) {
  platform.setBareAppAnswers(true);
  auto got = client().CreateDeveloperApp(mutation());
  ASSERT_TRUE(got.has_value()) << got.error().message;
  EXPECT_EQ(got->Handle, "loyalty");
  EXPECT_FALSE(got->ClientSecret.empty());
  auto posts = platform.requests("POST", "/api/developer/apps");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].body,
            R"({"name":"Loyalty","handle":"loyalty","app_url":"https://app.example","requested_scopes":["read_orders"]})");
  EXPECT_EQ(posts[0].header("Content-Type"), "application/json");
  EXPECT_EQ(platform.apps().size(), 1u);
}

// "draft" is the status the fake platform gives a new app, not a value sent in the mutation.
TEST_F(AppTest, CreateReadsTheEnvelope) {
  auto got = client().CreateDeveloperApp(mutation());
  ASSERT_TRUE(got.has_value()) << got.error().message;
  EXPECT_EQ(got->Status, "draft");
  EXPECT_THAT(got->RequestedScopes, ElementsAre("read_orders"));
  EXPECT_EQ(platform.count("POST", "/api/developer/apps"), 1u);
}

// A bare answer to an update is followed by a second PUT with a byte-for-byte identical body.
TEST_F(AppTest, UpdateSendsTheSameBodyAgainForABareAnswer) {
  auto app = platform.addApp({.Name = "Old", .Handle = "loyalty"});
  const std::string path = "/api/developer/apps/" + app.ID;
  platform.setBareAppAnswers(true);
  auto got = client().UpdateDeveloperApp(app.ID, mutation());
  ASSERT_TRUE(got.has_value()) << got.error().message;
  EXPECT_EQ(got->Name, "Loyalty");
  auto puts = platform.requests("PUT", path);
  ASSERT_EQ(puts.size(), 2u);
  EXPECT_EQ(puts[0].body, puts[1].body);
  EXPECT_EQ(puts[0].body,
            R"({"name":"Loyalty","handle":"loyalty","app_url":"https://app.example","requested_scopes":["read_orders"]})");
}

// The check on the platform's own record shows that the update took effect, not just that the
// answer echoed it.
TEST_F(AppTest, UpdateReadsTheEnvelopeInOneRequest) {
  auto app = platform.addApp({.Name = "Old", .Handle = "loyalty"});
  auto got = client().UpdateDeveloperApp(app.ID, mutation());
  ASSERT_TRUE(got.has_value()) << got.error().message;
  EXPECT_EQ(got->AppURL, "https://app.example");
  EXPECT_EQ(platform.count("PUT", "/api/developer/apps/" + app.ID), 1u);
  EXPECT_EQ(platform.app(app.ID)->Name, "Loyalty");
}

// An envelope whose app fails to decode is reported as a parse error and not retried, unlike a
// null app.
TEST_F(AppTest, EnvelopeWithABrokenAppIsAParseError) {
  platform.injectFault("GET", "/api/developer/apps/x", {.status = 200, .body = R"({"app":{"name":["x"]}})"});
  auto got = client().GetDeveloperApp("x");
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().message, R"(parse response: cannot decode array into "name" (want a string))");
  EXPECT_EQ(platform.count("GET", "/api/developer/apps/x"), 1u);
}

}  // namespace
}  // namespace quorva::api::test
