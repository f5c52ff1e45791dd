// The store commands and the store the gate chooses, as a user meets them:
// the built binary, a cleared environment, a temporary HOME, the fake platform.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "e2e_fixture.h"

namespace quorva {
namespace {

namespace fs = std::filesystem;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using Args = std::vector<std::string>;

// Every test starts from four stores on the fake platform, a credentials file holding only the
// token, and, through `quorva`, a PATH holding only the recording opener.
class StoreE2E : public testkit::BinaryTest {
 protected:
  void SetUp() override {
    // The nested directories let a test run from below the project root and still expect the
    // quorva.toml in work to decide the store.
    fs::create_directories(dir / "work/theme/sections");
    // A stand-in opener that records the URL it was given, renamed into place
    // so that the test never reads the file half-written (mv by its path: PATH
    // holds only the stand-in).
    const std::string opened = (dir / "opened").string();
    // The script writes its first argument to opened.part and only then renames it to opened, so a
    // file named opened is always complete when the test sees it.
    testkit::writeFile(dir / "bin/xdg-open",
                       "#!/bin/sh\nprintf '%s' \"$1\" > '" + opened + ".part' && /bin/mv '" + opened + ".part' '" + opened + "'\n");
    fs::permissions(dir / "bin/xdg-open", fs::perms(0755));
    platform.acceptToken("tok");
    // Each store has a distinct eight-character id prefix; beta's name "beta.shop" differs from
    // its subdomain "bravo", so a name match and a subdomain match can be told apart.
    alpha = platform.addStore({.id = "11111111-aaaa-4bbb-8ccc-000000000001", .name = "Alpha", .subdomain = "alpha"});
    beta = platform.addStore({.id = "22222222-aaaa-4bbb-8ccc-000000000002", .name = "beta.shop", .subdomain = "bravo"});
    gamma = platform.addStore({.id = "33333333-aaaa-4bbb-8ccc-000000000003", .name = "Gamma", .subdomain = "gamma"});
    delta = platform.addStore({.id = "44444444-aaaa-4bbb-8ccc-000000000004", .name = "Delta", .subdomain = "delta"});
    platform.start();
    // With no active_store, only flags, the environment or a project file can choose the store.
    writeConfig("");
  }
  void writeConfig(const std::string& activeStore) {
    std::string json = R"({"token": "tok")";
    // An empty argument leaves the key out entirely rather than writing an empty value.
    if (!activeStore.empty()) json += R"(, "active_store": ")" + activeStore + "\"";
    writeCredentials(json + "}");
  }
  testkit::RunResult quorva(const Args& args, testkit::Env env = {}, const std::string& sub = "work") const {
    // PATH is replaced, not extended, while any other entries the caller passed are kept.
    env["PATH"] = (dir / "bin").string();
    return quorvaIn(dir / sub, args, std::move(env));
  }
  // The store a `store reset` run worked on, from the platform's request log.
  std::string lastReset() const {
    std::string found;
    for (const auto& r : platform.requests())
      if (r.method == "POST" && r.path.ends_with("/reset")) found = r.path.substr(22, r.path.size() - 22 - 6);
    return found;
  }

  fake::Store alpha, beta, gamma, delta;
};

// Each step adds a higher source. The project file alone gives development's delta, then -e
// staging gives gamma; a saved store overrides -e, QUORVA_STORE overrides the file, and --store
// overrides the environment.
TEST_F(StoreE2E, PrecedenceFlagThenEnvironmentThenFileThenProject) {
  // The staging section uses CRLF line ends and a single-quoted string.
  testkit::writeFile(dir / "work/quorva.toml",
                     "# project stores\n[environments.development]\nstore = \"" + delta.id + "\"\n"
                     "[environments.staging]\r\nstore = '" + gamma.id + "'\r\n");

  ASSERT_EQ(quorva({"store", "reset"}, {}, "work/theme/sections").status, 0);
  EXPECT_EQ(lastReset(), delta.id);
  ASSERT_EQ(quorva({"store", "reset", "-e", "staging"}, {}, "work/theme").status, 0);
  EXPECT_EQ(lastReset(), gamma.id);

  writeConfig(beta.id);
  ASSERT_EQ(quorva({"store", "reset", "-e", "staging"}).status, 0);
  EXPECT_EQ(lastReset(), beta.id);

  ASSERT_EQ(quorva({"store", "reset"}, {{"QUORVA_STORE", alpha.id}}).status, 0);
  EXPECT_EQ(lastReset(), alpha.id);

  auto r = quorva({"store", "reset", "--store", "gamma"}, {{"QUORVA_STORE", alpha.id}});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(lastReset(), gamma.id);

  // The list marks what the gate chose for this run only; nothing was saved.
  r = quorva({"store", "list", "-s", "delta"});
  // `-s delta` marks delta in the list, yet the saved file still names beta.
  EXPECT_THAT(r.out, HasSubstr("44444444  Delta ◀"));
  EXPECT_THAT(testkit::readFile(dir / "home/.quorva/config.json"), HasSubstr(beta.id));
}

// 8 forms, each under 3 spellings of the flag, give 24 resets. Each must resolve to the expected
// id.
TEST_F(StoreE2E, EveryFormOfStore) {
  struct Form {
    std::string value, expected;
  };
  const std::vector<Form> forms = {
      {alpha.id, alpha.id},
      {"22222222", beta.id},
      {"gamma", gamma.id},
      {"gamma.quorva.store", gamma.id},
      {"https://delta.quorva.store/collections/all", delta.id},
      {"http://alpha.quorva.store", alpha.id},
      {"beta.shop", beta.id},
      {"Gamma", gamma.id},
  };
  for (const auto& form : forms) {
    for (const Args& spelling : {Args{"--store", form.value}, Args{"-s", form.value}, Args{"--store=" + form.value}}) {
      Args args{"store", "reset"};
      args.insert(args.end(), spelling.begin(), spelling.end());
      auto r = quorva(args);
      EXPECT_EQ(r.status, 0) << form.value << ": " << r.err;
      EXPECT_EQ(lastReset(), form.expected) << form.value;
    }
  }
}

// With the log cleared, each failed run leaves one request, the store list, and no reset. Only
// "nowhere" gets the `store list` hint in its message.
TEST_F(StoreE2E, StoreThatMatchesNothingMakesNoFurtherCall) {
  platform.clearLog();
  auto r = quorva({"store", "reset", "--store", "nowhere"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, EndsWith("\nno store found matching \"nowhere\". Run: quorva store list\n"));
  r = quorva({"store", "reset", "--store", "abcdefgh"});
  EXPECT_THAT(r.err, EndsWith("\nno store found matching \"abcdefgh\"\n"));
  auto log = platform.requests();
  ASSERT_EQ(log.size(), 2u);
  for (const auto& req : log) EXPECT_EQ(req.target(), "/api/developer/stores");
}

TEST_F(StoreE2E, LoggedOutUserGetsTheLoginHintAndNoCall) {
  // Removing the credentials file logs the user out before any flag is looked at.
  fs::remove(dir / "home/.quorva/config.json");
  auto r = quorva({"store", "list", "--store", "nowhere"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, EndsWith("\nnot logged in. Run: quorva auth login\n"));
  EXPECT_THAT(platform.requests(), IsEmpty());
}

// A CI secret passed in the environment must never land in the file, and a
// credentials file someone widened is private again after the save.
TEST_F(StoreE2E, UseKeepsTheEnvironmentsSecretsOutOfAPrivateFile) {
  platform.acceptToken("ci-secret");
  // Widened modes before the save must come back as 0700 for the directory and 0600 for the file,
  // and the file keeps "tok", not the environment's token.
  fs::permissions(dir / "home/.quorva", fs::perms(0755));
  fs::permissions(dir / "home/.quorva/config.json", fs::perms(0644));
  auto r = quorva({"store", "use", "alpha"}, {{"QUORVA_TOKEN", "ci-secret"}});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(testkit::readFile(dir / "home/.quorva/config.json"),
            "{\n  \"token\": \"tok\",\n  \"active_store\": \"" + alpha.id + "\"\n}");
  EXPECT_EQ(fs::status(dir / "home/.quorva").permissions(), fs::perms(0700));
  EXPECT_EQ(fs::status(dir / "home/.quorva/config.json").permissions(), fs::perms(0600));
}

TEST_F(StoreE2E, CreateUseListOpenResetTransfer) {
  auto r = quorva({"store", "create", "Fresh Shop", "--type", "skincare"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The created store is the last one the platform holds.
  auto fresh = platform.stores().back();
  EXPECT_EQ(r.out, "✓ Dev store created: Fresh Shop\n  URL: https://" + fresh.storeURL + "\n  ID:  " + fresh.id +
                       "\n  Set as active store\n");

  r = quorva({"store", "list"});
  ASSERT_EQ(r.status, 0);
  // The URL column is 25 characters wide. For example, "alpha.quorva.store" has 18 characters and
  // is followed by 7 spaces. The ◀ marks the new store, which create made active.
  EXPECT_EQ(r.out,
            "ID        NAME          URL                      TYPE      PLAN        STATUS\n"
            "11111111  Alpha         alpha.quorva.store       beauty    enterprise  active\n"
            "22222222  beta.shop     bravo.quorva.store       beauty    enterprise  active\n"
            "33333333  Gamma         gamma.quorva.store       beauty    enterprise  active\n"
            "44444444  Delta         delta.quorva.store       beauty    enterprise  active\n" +
                fresh.id.substr(0, 8) + "  Fresh Shop ◀  " + fresh.storeURL +
                std::string(25 - fresh.storeURL.size(), ' ') + "skincare  enterprise  active\n");

  // `use` writes active_store, which the open, reset and transfer steps below then act on.
  r = quorva({"store", "use", "gamma"});
  EXPECT_EQ(r.out, "✓ Active store: Gamma (gamma.quorva.store)\n");
  EXPECT_THAT(testkit::readFile(dir / "home/.quorva/config.json"), HasSubstr("\"active_store\": \"" + gamma.id + "\""));

  r = quorva({"store", "open"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Opening https://gamma.quorva.store...\n");
  // The opener runs on its own; wait for what it recorded.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Polls every 20 ms for up to 30 s, because the opener may finish after quorva exits.
  while (!fs::exists(dir / "opened") && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(testkit::readFile(dir / "opened"), "https://gamma.quorva.store");

  r = quorva({"store", "reset"});
  EXPECT_EQ(r.out, "✓ Store data reset. Fresh sample data is being seeded.\n");
  // The reset reached gamma, the store chosen by `use`, exactly once.
  EXPECT_EQ(platform.resetCount(gamma.id), 1);

  r = quorva({"store", "transfer", "--email", "owner@example.com"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "\n  ✓ Transfer initiated\n  Client:  owner@example.com\n  Status:  pending\n"
                   "  Message: Transfer invitation sent to owner@example.com\n\n");
}

TEST_F(StoreE2E, OpenWithoutAnOpenerOnThePath) {
  writeConfig(alpha.id);
  fs::remove(dir / "bin/xdg-open");
  auto r = quorva({"store", "open"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Opening https://alpha.quorva.store...\n");
  EXPECT_THAT(r.err, HasSubstr("xdg-open"));
}

TEST_F(StoreE2E, UnreachablePlatformGivesTheTransportMessage) {
  // quorvaIn keeps the default PATH, and port 1 on the loopback address is expected to refuse the
  // connection, so nothing is printed to stdout.
  auto r = quorvaIn(work(), {"store", "list"}, {{"QUORVA_API_URL", "http://127.0.0.1:1"}});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("\nrequest failed: "));
  EXPECT_EQ(r.out, "");
}

}  // namespace
}  // namespace quorva
