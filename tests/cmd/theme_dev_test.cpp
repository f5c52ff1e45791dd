// The development session of `theme dev`, in-process against the fake
// platform: the checks before anything is sent, the start-up box, and the
// proxy's failure ending the run. What needs a whole process (signals, output
// through a pipe, a browser) is in tests/e2e/theme_dev_test.cpp.

#include "cmd/theme_dev.h"

#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fake_platform/fake_platform.h"
#include "testkit/testkit.h"

namespace quorva::cmd {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

std::size_t columns(std::string_view line) {
  std::size_t n = 0;
  for (unsigned char c : line) n += (c & 0xC0) != 0x80;
  return n;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (auto nl = text.find('\n'); nl != std::string::npos; nl = text.find('\n', start)) {
    out.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return out;
}

TEST(StartupBox, RowsAreSixtySixColumnsAndOnlyALongURLWidensItsOwn) {
  EXPECT_EQ(startupBox("http://127.0.0.1:9292", "https://demo.quorva.store?preview=dev"),
            "  ╭─ success ────────────────────────────────────────────────────╮\n"
            "  │                                                              │\n"
            "  │  Preview your theme                                          │\n"
            "  │    • http://127.0.0.1:9292                                   │\n"
            "  │                                                              │\n"
            "  │  Next steps                                                  │\n"
            "  │    • Share your theme preview (p)                            │\n"
            "  │      https://demo.quorva.store?preview=dev                   │\n"
            "  │    • Open theme editor (e)                                   │\n"
            "  │                                                              │\n"
            "  ╰──────────────────────────────────────────────────────────────╯\n");

  struct Case {
    std::string preview;
    std::size_t previewRow;  // columns of the preview URL's row
  };
  const std::string url56 = "https://" + std::string(36, 'a') + "?preview=dev";  // exactly fills the field
  const std::string url57 = "https://" + std::string(37, 'a') + "?preview=dev";
  const std::string wide = "https://" + std::string(80, 'b') + ".quorva.store?preview=dev";
  for (const Case& c : {Case{url56, 66}, Case{url57, 67}, Case{wide, 2 + 1 + 6 + wide.size() + 1}}) {
    SCOPED_TRACE(c.preview);
    auto rows = lines(startupBox("http://127.0.0.1:9292", c.preview));
    ASSERT_EQ(rows.size(), 11u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(columns(rows[i]), i == 7 ? c.previewRow : 66) << rows[i];
    }
    EXPECT_EQ(rows[7], "  │      " + c.preview + (c.preview.size() < 56 ? std::string(56 - c.preview.size(), ' ') : "") + "│");
  }
}

TEST(PollInterval, MillisecondsOrSecondsFromFiftyMillisecondsToAnHour) {
  struct Case {
    std::string text;
    long long wantMs;  // -1: refused
  };
  const std::vector<Case> cases = {
      {"500ms", 500}, {"2s", 2000}, {"1.5s", 1500}, {"50ms", 50}, {"3600s", 3'600'000},
      {"49ms", -1},   {"0s", -1},   {"-1s", -1},    {"500", -1},  {"5m", -1}, {"ms", -1}, {"1e3ms", -1},
      {" 2s", -1},    {"3601s", -1}, {"nan", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = parsePollInterval(c.text);
    if (c.wantMs < 0) {
      EXPECT_FALSE(got);
    } else {
      ASSERT_TRUE(got) << got.error().message;
      EXPECT_EQ(got->count(), c.wantMs);
    }
  }
}

class ThemeDev : public testing::Test {
 protected:
  void SetUp() override {
    platform.acceptToken("tok");
    store = platform.addStore({.name = "Demo", .subdomain = "demo"});
    platform.start();
    env.env["QUORVA_API_URL"] = platform.url();
    login(store.id);
    files = 12;
    testkit::writeCleanTheme(env.cwd / "theme");
  }
  void login(const std::string& activeStore) {
    std::string json = R"({"token": "tok")";
    if (!activeStore.empty()) json += R"(, "active_store": ")" + activeStore + "\"";
    testkit::writeFile(env.home / ".quorva/config.json", json + "}");
  }

  fake::FakePlatform platform;
  fake::Store store;
  testkit::TestEnv env;
  int files = 0;
};

TEST_F(ThemeDev, ChecksComeInOrderAndTheLocalOnesSendNothing) {
  struct Case {
    std::string name;
    std::string activeStore;
    std::vector<std::string> args;
    std::string wantErr;  // how the message that ends standard error begins
    bool storeLookedUp;
  };
  fs::create_directories(env.cwd / "empty");
  const std::string notATheme = "not a theme directory: layout/theme.liquid not found in " + (env.cwd / "empty").string();
  // The store lookup fails throughout, so any check that came after it would show.
  platform.injectFault("GET", "/api/developer/stores/" + store.id, {.status = 500, .body = R"({"error":"boom"})"});
  const std::vector<Case> cases = {
      {"no active store comes first", "", {"--path", "empty", "--port", "0"}, "no active store", false},
      {"a port no one can listen on", store.id, {"--path", "empty", "--port", "70000"},
       "invalid port 70000: it must be between 1 and 65535", false},
      {"no layout", store.id, {"--path", "empty"}, notATheme, false},
      {"a poll interval that is not a duration", store.id, {"--path", "empty", "--poll=fast"},
       "invalid --poll interval \"fast\": use a duration of at least 50ms, such as 500ms or 2s", false},
      {"a file given as the directory", store.id, {"--path", "theme/theme.json"},
       "not a theme directory: layout/theme.liquid not found in " + (env.cwd / "theme/theme.json").string(), false},
      {"the store lookup", store.id, {"--path", "theme"}, "get store info: ", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    login(c.activeStore);
    platform.clearLog();
    std::vector<std::string> args{"theme", "dev", "--no-open"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = env.run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.out, IsEmpty());
    EXPECT_THAT(r.err, HasSubstr("\n" + c.wantErr));
    EXPECT_EQ(platform.requests().size(), c.storeLookedUp ? 1u : 0u);
  }
  EXPECT_THAT(env.openedURLs, IsEmpty());
}

TEST_F(ThemeDev, APortInUseEndsTheRunWithTheProxyErrorAfterTheBoxAndTheSync) {
  test::HeldPort taken;
  const std::string local = "http://127.0.0.1:" + std::to_string(taken.port());
  for (bool noOpen : {true, false}) {
    SCOPED_TRACE(noOpen ? "--no-open" : "opening the browser");
    env.openedURLs.clear();
    platform.clearLog();
    std::vector<std::string> args{"theme", "dev", "--path", "theme", "--port", std::to_string(taken.port())};
    if (noOpen) args.push_back("--no-open");
    auto r = env.run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.out, StartsWith("\n" + startupBox(local, "https://" + store.storeURL + "?preview=dev") +
                                  "\n  Syncing files to dev store...\r  ✓ Initial sync: 12 files pushed              \n"));
    EXPECT_THAT(r.err, StartsWith("  ✗ Proxy error: "));
    EXPECT_THAT(r.err, EndsWith("\n"));
    EXPECT_EQ(lines(r.err).size(), 1u) << r.err;
    EXPECT_EQ(platform.count("PUT", "/api/developer/stores/" + store.id + "/files"), static_cast<std::size_t>(files));
    EXPECT_EQ(platform.count("POST", "/api/developer/stores/" + store.id + "/invalidate-cache"), 1u);
    if (noOpen) {
      EXPECT_THAT(env.openedURLs, IsEmpty());
    } else {
      EXPECT_THAT(env.openedURLs, ElementsAre(local));
    }
  }
}

TEST_F(ThemeDev, FilesWhoseSyncFailedAreNamedWhenTheSessionEnds) {
  test::HeldPort taken;
  platform.injectFault("PUT", "/api/developer/stores/" + store.id + "/files",
                       {.status = 413, .body = "file too large", .contentType = "text/plain", .times = 2});
  auto r = env.run({"theme", "dev", "--no-open", "--path", "theme", "--port", std::to_string(taken.port())});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.out, HasSubstr("\r  ✗ Initial sync: 10 files pushed, 2 failed\n"));
  const auto err = lines(r.err);
  ASSERT_EQ(err.size(), 4u) << r.err;
  EXPECT_THAT(err[0], StartsWith("  ✗ Proxy error: "));
  EXPECT_EQ(err[1], "  ✗ Not synced to the dev store, their last sync failed (2):");
  for (const auto& line : {err[2], err[3]}) EXPECT_THAT(line, testing::MatchesRegex("    • [a-z]+/.+")) << line;
}

}  // namespace
}  // namespace quorva::cmd
