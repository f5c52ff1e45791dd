// The body of an app update: what the manifest empties must be sent empty, or
// the platform keeps it while the deploy reports success.

#include "api_fixture.h"
#include "api/records_json.h"

namespace quorva::api::test {
namespace {

// The current app has a tagline, app URL, redirects, scopes and a webhook, so any of these the
// mutation leaves empty must be sent empty.
const DeveloperApp kCurrent{
    .ID = "app-1",
    .Name = "Loyalty",
    .Handle = "loyalty",
    .Tagline = "Fast",
    .AppURL = "https://app.example",
    .RedirectURLs = {"https://r"},
    .RequestedScopes = {"read_orders"},
    .WebhookSubscriptions = {{"orders/create", "https://w"}},
};

TEST(UpdateBody, SendsEmptyWhatTheAppHasAndTheMutationEmpties) {
  struct Case {
    std::string name;
    DeveloperAppMutation mutation;
    DeveloperApp current;
    std::string want;
  };
  // toUpdateJSON writes a member empty only when the mutation leaves it empty and the current app
  // has it. The first case empties all five set members, and the second writes neither side's
  // empty members. The third sends the given values in record order between the emptied ones.
  const Case cases[] = {
      {"everything emptied", {.Name = "Loyalty", .Handle = "loyalty"}, kCurrent,
       R"({"name":"Loyalty","handle":"loyalty","tagline":"","app_url":"","redirect_urls":[],)"
       R"("requested_scopes":[],"webhook_subscriptions":[]})"},
      {"empty on both sides stays out", {.Name = "N", .Handle = "n"}, DeveloperApp{.ID = "x"},
       R"({"name":"N","handle":"n"})"},
      {"values kept in record order",
       {.Name = "N", .Handle = "n", .Description = "D", .AllowedOrigins = {"https://o"}, .RequestedScopes = {"a"}},
       kCurrent,
       R"({"name":"N","handle":"n","tagline":"","description":"D","app_url":"","redirect_urls":[],)"
       R"("allowed_origins":["https://o"],"requested_scopes":["a"],"webhook_subscriptions":[]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(toUpdateJSON(c.mutation, c.current).dump(), c.want);
  }
  // A creation body still leaves empty members out.
  EXPECT_EQ(toJSON(DeveloperAppMutation{.Name = "N", .Handle = "n"}).dump(), R"({"name":"N","handle":"n"})");
}

class UpdateAgainstPlatform : public ApiTest {};

TEST_F(UpdateAgainstPlatform, EmptiedListsAreEmptiedOnThePlatform) {
  DeveloperApp current = kCurrent;
  // The ID is cleared so the platform assigns one; addApp returns the stored record carrying it.
  current.ID.clear();
  current = platform.addApp(current);
  // Passing the current record is what makes the body empty the members the mutation leaves out.
  auto got = client().UpdateDeveloperApp(current, DeveloperAppMutation{.Name = "Loyalty", .Handle = "loyalty"});
  ASSERT_TRUE(got.has_value()) << got.error().message;
  const auto stored = platform.app(current.ID);
  ASSERT_TRUE(stored.has_value());
  EXPECT_TRUE(stored->RequestedScopes.empty());
  EXPECT_TRUE(stored->RedirectURLs.empty());
  EXPECT_TRUE(stored->WebhookSubscriptions.empty());
  EXPECT_EQ(stored->Tagline, "");

  // The plain update leaves them out, and the platform keeps what it had.
  platform.addApp(DeveloperApp{.Name = "Other", .Handle = "other", .RequestedScopes = {"read_orders"}});
  const auto other = platform.apps().back();
  // Passing only the ID sends the plain body, which leaves empty members out.
  ASSERT_TRUE(client().UpdateDeveloperApp(other.ID, DeveloperAppMutation{.Name = "Other", .Handle = "other"}));
  EXPECT_EQ(platform.app(other.ID)->RequestedScopes, std::vector<std::string>{"read_orders"});
}

}  // namespace
}  // namespace quorva::api::test
