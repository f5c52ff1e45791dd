// The Client's HTTP exchange against the fake platform over loopback: what is
// sent, how answers are judged, and every way an exchange can fail.

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "api/transport.h"
#include "api_fixture.h"
#include "support/loopback.h"

namespace quorva::api::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// Names of the headers a request carried, lower-cased and sorted.
std::vector<std::string> headerNames(const fake::RecordedRequest& r) {
  // Header names are case-insensitive in HTTP, so they are lowered; the cast to unsigned char
  // keeps tolower defined for bytes above 127.
  std::vector<std::string> names;
  for (const auto& [name, value] : r.headers) {
    std::string lower;
    for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    names.push_back(lower);
  }
  // Sorting makes the comparison independent of the order the headers were recorded in.
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(ApiTest, FailureStatusesBecomeTheEnvelopeTextOrTheStatusAndRawBody) {
  struct Case {
    const char* name;
    int status;
    std::string body;
    std::string want;
  };
  // The envelope text is used only when the body is an object whose "error" is a non-empty string.
  // Otherwise the message is "API error (status): " plus the raw body; for example, 401 with
  // {"error":""} keeps the whole body.
  const std::vector<Case> cases = {
      {"envelope text", 404, R"({"error":"store not found"})", "store not found"},
      {"envelope with other members", 422, R"({"code":7,"error":"name taken"})", "name taken"},
      {"html page", 500, "<html><body>oops</body></html>", "API error (500): <html><body>oops</body></html>"},
      {"empty body", 403, "", "API error (403): "},
      {"empty envelope text", 401, R"({"error":""})", R"(API error (401): {"error":""})"},
      {"envelope text not a string", 409, R"({"error":{"msg":"x"}})", R"(API error (409): {"error":{"msg":"x"}})"},
      {"no error member", 400, R"({"message":"bad"})", R"(API error (400): {"message":"bad"})"},
      {"array body", 502, "[1,2]", "API error (502): [1,2]"},
  };
  Client c = client();
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    // Clearing first leaves only this case's fault on the route.
    platform.clearFaults();
    platform.injectFault("GET", "/api/developer/stores/" + store.id, {.status = tc.status, .body = tc.body});
    auto got = c.GetStore(store.id);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().message, tc.want);
  }
}

TEST_F(ApiTest, StatusBelow400IsSuccessAndOnlyCallsThatReadTheAnswerNeedJSON) {
  Client c = client();
  // The empty method and trailing "*" make the 204 answer every call under this store's path, as
  // the four calls below rely on.
  platform.injectFault("", "/api/developer/stores/" + store.id + "*", {.status = 204, .body = ""});

  // GetStore decodes the answer, so an empty 204 body fails as a parse error even though the
  // status counts as success.
  auto record = c.GetStore(store.id);
  ASSERT_FALSE(record.has_value());
  EXPECT_EQ(record.error().message, "parse response: unexpected end of JSON input");

  // These calls do not read the answer body, so the empty 204 is enough.
  EXPECT_TRUE(c.ResetStore(store.id).has_value());
  EXPECT_TRUE(c.InvalidateCache(store.id).has_value());
  EXPECT_TRUE(c.DeleteStoreTheme(store.id, "t1", false).has_value());
}

TEST_F(ApiTest, AnswersThatDoNotDecodeAreParseErrors) {
  struct Case {
    const char* name;
    std::string body;
    std::string wantPrefix;
  };
  // Decoder failures are wrapped as "parse response: " plus the decoder's message, which keeps
  // them apart from transport failures.
  const std::vector<Case> cases = {
      {"not JSON", "<html>", "parse response: "},
      {"an array for a record", "[]", "parse response: cannot decode array into a store answer"},
      {"a member of the wrong type", R"({"store":{"name":42}})", R"(parse response: cannot decode number into "name")"},
      {"cut-off JSON", R"({"store":{"id":"x")", "parse response: "},
  };
  Client c = client();
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    platform.clearFaults();
    platform.injectFault("GET", "/api/developer/stores/" + store.id, {.status = 200, .body = tc.body});
    auto got = c.GetStore(store.id);
    ASSERT_FALSE(got.has_value());
    EXPECT_THAT(got.error().message, StartsWith(tc.wantPrefix));
  }
}

TEST_F(ApiTest, UnreachablePlatformIsARequestFailure) {
  // freePort gives a port with no listener, so the connection fails, and the message carries the
  // method and the quoted URL.
  Client c("http://127.0.0.1:" + std::to_string(quorva::test::freePort()), kToken, 5s);
  auto got = c.ListStores();
  ASSERT_FALSE(got.has_value());
  EXPECT_THAT(got.error().message, StartsWith("request failed: GET \"http://127.0.0.1:"));
}

TEST_F(ApiTest, SilentPlatformTripsTheTimeLimit) {
  // The fake holds the answer far longer than the client waits; stopping it ends the wait.
  platform.injectFault("GET", "/api/developer/stores", {.delay = 60s});
  auto got = client(kToken, 300ms).ListStores();
  ASSERT_FALSE(got.has_value());
  EXPECT_THAT(got.error().message, StartsWith("request failed: "));
  // Beyond the shared prefix, the error kind marks a timeout apart from other request failures.
  EXPECT_EQ(got.error().kind, ErrorKind::timeout);
}

TEST_F(ApiTest, ConnectionDroppedBeforeAnyAnswerIsARequestFailure) {
  // A connection closed with no answer is reported like an unreachable platform.
  platform.injectFault("GET", "/api/developer/stores", {.dropConnection = true});
  auto got = client().ListStores();
  ASSERT_FALSE(got.has_value());
  EXPECT_THAT(got.error().message, StartsWith("request failed: "));
}

TEST_F(ApiTest, BodyCutShortIsAReadFailure) {
  // The status arrives but the body ends early, which is reported under "read response: ", a stage
  // after the request itself.
  platform.injectFault("GET", "/api/developer/stores",
                       {.status = 200, .body = R"({"stores":[{"id":"a"},{"id":"b"}]})", .truncateBody = true});
  auto got = client().ListStores();
  ASSERT_FALSE(got.has_value());
  EXPECT_THAT(got.error().message, StartsWith("read response: "));
}

TEST_F(ApiTest, UnusableURLIsReturnedUnchanged) {
  // The URL cannot be parsed, so the message starts with the method and quoted URL, with no
  // "request failed: " prefix.
  Client c("http://[::1", kToken, 5s);
  auto got = c.ListStores();
  ASSERT_FALSE(got.has_value());
  EXPECT_THAT(got.error().message, StartsWith("GET \"http://[::1/api/developer/stores\": "));
}

TEST_F(ApiTest, OtherSchemesAreRefused) {
  // A base URL must not turn an API call into a local file read.
  Client c("file:///etc/passwd#", kToken, 5s);
  auto got = c.ListStores();
  ASSERT_FALSE(got.has_value());
  EXPECT_THAT(got.error().message, StartsWith("request failed: "));
}

TEST_F(ApiTest, GetCarriesOnlyTheTokenHeader) {
  // A GET has no body, so neither Content-Type nor Content-Length is sent; only authorization and
  // host remain.
  ASSERT_TRUE(client().ListStores().has_value());
  auto r = onlyRequest();
  EXPECT_EQ(r.method, "GET");
  EXPECT_EQ(r.path, "/api/developer/stores");
  EXPECT_EQ(r.header("Authorization"), "Bearer " + kToken);
  EXPECT_THAT(headerNames(r), ElementsAre("authorization", "host"));
  EXPECT_EQ(r.body, "");
}

TEST_F(ApiTest, EmptyTokenSendsNoAuthorizationHeader) {
  // The request still reaches the platform without the header and is refused with the message
  // below.
  auto got = client("").ListStores();
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().message, "invalid or missing token");
  EXPECT_FALSE(onlyRequest().hasHeader("Authorization"));
}

TEST_F(ApiTest, PostWithBodyIsJSONAndPostWithoutBodyHasNoContentType) {
  Client c = client();
  // TransferStore sends a JSON body and ResetStore sends none, so the two recorded requests show
  // both cases.
  ASSERT_TRUE(c.TransferStore(store.id, "m@example.com").has_value());
  ASSERT_TRUE(c.ResetStore(store.id).has_value());
  auto all = platform.requests();
  ASSERT_EQ(all.size(), 2u);

  EXPECT_EQ(all[0].header("Content-Type"), "application/json");
  EXPECT_THAT(headerNames(all[0]), ElementsAre("authorization", "content-length", "content-type", "host"));

  EXPECT_EQ(all[1].method, "POST");
  EXPECT_EQ(all[1].body, "");
  EXPECT_FALSE(all[1].hasHeader("Content-Type"));
  // A bodiless POST still sends Content-Length but no Content-Type.
  EXPECT_THAT(headerNames(all[1]), ElementsAre("authorization", "content-length", "host"));
}

TEST_F(ApiTest, LargeBodiesGoOutWithoutExpectContinue) {
  // The description is 2 << 20 = 2,097,152 bytes; the request must carry no Expect header and a
  // Content-Length equal to the bytes received.
  DeveloperAppMutation big{.Name = "Big", .Handle = "big", .Description = std::string(2 << 20, 'x')};
  ASSERT_TRUE(client().CreateDeveloperApp(big).has_value());
  auto r = onlyRequest();
  EXPECT_FALSE(r.hasHeader("Expect"));
  EXPECT_EQ(r.header("Content-Length"), std::to_string(r.body.size()));
}

TEST_F(ApiTest, BaseURLAndPathAreJoinedAsText) {
  platform.allowUnexpectedRequests();  // the platform serves nothing under /v1
  // The base keeps its "/v1" and the path is appended as text, giving "/v1/api/developer/stores";
  // the fake's plain-text 404 is not an envelope, so it appears raw.
  Client c(platform.url() + "/v1", kToken, 5s);
  auto got = c.ListStores();
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().message, "API error (404): 404 page not found\n");
  EXPECT_EQ(onlyRequest().path, "/v1/api/developer/stores");
}

TEST_F(ApiTest, RedirectsAreFollowed) {
  // The 301 points back to the real path on the same platform; following it makes two recorded
  // requests and returns the fixture's one store.
  platform.injectFault("GET", "/moved/api/developer/stores",
                       {.status = 301, .body = "", .headers = {{"Location", platform.url() + "/api/developer/stores"}}});
  Client c(platform.url() + "/moved", kToken, 5s);
  auto got = c.ListStores();
  ASSERT_TRUE(got.has_value()) << got.error().message;
  ASSERT_EQ(got->Stores.size(), 1u);
  EXPECT_EQ(got->Stores[0].ID, store.id);
  EXPECT_EQ(platform.requests().size(), 2u);
}

TEST_F(ApiTest, OneClientServesManyThreadsAtOnce) {
  constexpr int kThreads = 8, kEach = 25;
  Client c = client();
  // Each thread counts any call that fails or returns a store list other than the fixture's one
  // store.
  std::atomic<int> failures{0};
  {
    // The vector is destroyed at the end of the enclosing block, so every jthread has joined
    // before the counts are read.
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&] {
        for (int i = 0; i < kEach; ++i) {
          auto got = c.ListStores();
          if (!got || got->Stores.size() != 1 || got->Stores[0].ID != store.id) ++failures;
        }
      });
    }
  }
  EXPECT_EQ(failures.load(), 0);
  // 8 threads × 25 calls = 200 requests, and each must reach the platform.
  EXPECT_EQ(platform.count("GET", "/api/developer/stores"), static_cast<std::size_t>(kThreads * kEach));
  EXPECT_THAT(platform.unexpectedRequests(), IsEmpty());
}

// The starter download relies on this to refuse an endless answer.
TEST_F(ApiTest, AnAnswerPastTheBodyLimitStopsAtReadingIt) {
  // A 64 KiB body against a 1000-byte limit.
  platform.injectFault("GET", "/api/developer/stores", {.status = 200, .body = std::string(64 * 1024, 'x')});
  HttpRequest request;
  request.method = "GET";
  request.url = platform.url() + "/api/developer/stores";
  request.maxBodyBytes = 1000;
  // The transport is used directly, without Client, so the outcome's stage and flags can be
  // inspected.
  const auto transport = newTransport(10s);

  HttpOutcome limited = transport->send(request);
  // The status is kept, the stage stays at read, the flag is set, and no more than the limit is
  // kept.
  EXPECT_EQ(limited.stage, Stage::read);
  EXPECT_EQ(limited.status, 200);
  EXPECT_TRUE(limited.bodyTooLarge);
  EXPECT_LE(limited.body.size(), 1000u);

  request.maxBodyBytes = 64 * 1024;  // exactly the body: not too large
  HttpOutcome whole = transport->send(request);
  EXPECT_EQ(whole.stage, Stage::done);
  EXPECT_FALSE(whole.bodyTooLarge);
  EXPECT_EQ(whole.body.size(), 64u * 1024);
}

TEST_F(ApiTest, NewClientTakesURLAndTokenFromTheConfig) {
  config::Config cfg;
  cfg.Token = kToken;
  cfg.APIURL = platform.url();
  // NewClient takes the base URL and the token from the config, and the token goes out as a Bearer
  // header.
  Client c = NewClient(cfg);
  EXPECT_EQ(c.baseURL(), platform.url());
  ASSERT_TRUE(c.ListStores().has_value());
  EXPECT_EQ(onlyRequest().header("Authorization"), "Bearer " + kToken);
}

}  // namespace
}  // namespace quorva::api::test
