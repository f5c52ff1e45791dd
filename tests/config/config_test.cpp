/*
 * Tests for loading, saving and clearing the per-user record kept at home/.quorva/config.json.
 * Each test builds a Location from a scratch home directory and a name lookup that reads the
 * fixture's env map, so Load, Save, Clear and configPath never touch the real home or real process
 * variables. Load merges the file with QUORVA_TOKEN, QUORVA_STORE and QUORVA_API_URL, and
 * non-empty variables win. Save writes only non-empty known fields, in a fixed order, with private
 * modes. It writes the file's token and URL back rather than the environment's. Failures come back
 * as error values whose messages start with a stage prefix, such as "read config: ", or carry the
 * system call's own text.
 */
#include "config/config.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/scratch.h"

namespace quorva::config {
namespace {

namespace fs = std::filesystem;

using ::testing::HasSubstr;
using ::testing::StartsWith;
using test::modeOf;
using test::readFile;
using test::ScratchDir;
using test::writeFile;

// Builds a record whose only non-empty field is the token, so Save writes a one-key file.
Config tokenOnly(std::string token) {
  Config config;
  config.Token = std::move(token);
  return config;
}

// Each test gets a fresh ScratchDir. The fixture never creates home, so each test either creates
// it or lets Save create it.
class ConfigTest : public ::testing::Test {
 protected:
  // The lambda captures env by value when where() is called, so a later change to env needs a
  // fresh where() call. Absent names yield nullopt, while present names yield their value even
  // when empty, which lets tests tell unset variables from empty ones.
  Location where() const {
    return Location{home, [env = env](std::string_view name) -> std::optional<std::string> {
                      auto it = env.find(std::string(name));
                      if (it == env.end()) return std::nullopt;
                      return it->second;
                    }};
  }
  // The same path configPath is asserted to return, built independently so a wrong path in the
  // code shows up.
  fs::path file() const { return home / ".quorva" / "config.json"; }

  // dir must be declared before home: members initialise in declaration order, and home is
  // computed from dir.
  ScratchDir dir;
  fs::path home = dir / "home";
  std::map<std::string, std::string> env;
};

// The home directory exists but holds nothing. Load must succeed with empty fields, GetAPIURL must
// fall back to the compiled-in base URL, and reading must not create .quorva as a side effect.
TEST_F(ConfigTest, NoFileNoEnvironmentIsAnEmptyRecordAndCreatesNothing) {
  fs::create_directory(home);
  auto config = Load(where());
  ASSERT_TRUE(config) << config.error().message;
  EXPECT_EQ(config->Token, "");
  EXPECT_EQ(config->ActiveStore, "");
  EXPECT_FALSE(config->IsAuthenticated());
  EXPECT_EQ(config->GetAPIURL(), QUORVA_API_BASE_URL);
  EXPECT_FALSE(fs::exists(home / ".quorva"));
}

TEST_F(ConfigTest, EnvironmentAloneGivesLoginStoreAndURL) {
  // A store alone does not authenticate; only a token does.
  env = {{"QUORVA_STORE", "store-7"}};
  auto storeOnly = Load(where());
  ASSERT_TRUE(storeOnly);
  EXPECT_EQ(storeOnly->ActiveStore, "store-7");
  EXPECT_FALSE(storeOnly->IsAuthenticated());

  // Assigning env replaces the whole map, so QUORVA_STORE from the first half is gone here.
  env = {{"QUORVA_TOKEN", "tok"}, {"QUORVA_API_URL", "http://127.0.0.1:9/"}};
  auto all = Load(where());
  ASSERT_TRUE(all);
  EXPECT_TRUE(all->IsAuthenticated());
  EXPECT_EQ(all->Token, "tok");
  // Used as given, trailing slash included.
  EXPECT_EQ(all->GetAPIURL(), "http://127.0.0.1:9/");
}

TEST_F(ConfigTest, EnvironmentOverridesTheFileButEmptyValuesDoNot) {
  writeFile(file(), R"({"token":"file-tok","email":"e@x","active_store":"file-store","api_url":"https://file"})");
  // QUORVA_STORE and QUORVA_API_URL are present but empty, so the file's values survive. Email has
  // no variable and always comes from the file.
  env = {{"QUORVA_TOKEN", "env-tok"}, {"QUORVA_STORE", ""}, {"QUORVA_API_URL", ""}};
  auto config = Load(where());
  ASSERT_TRUE(config) << config.error().message;
  EXPECT_EQ(config->Token, "env-tok");
  EXPECT_EQ(config->ActiveStore, "file-store");
  EXPECT_EQ(config->APIURL, "https://file");
  EXPECT_EQ(config->Email, "e@x");
}

// Keys appear out of order, and "extra" and the boolean "developer" match no string field. Load
// skips them without error and fills every known field.
TEST_F(ConfigTest, LoadsEveryKnownKeyAndIgnoresOthers) {
  writeFile(file(), R"({
    "extra": {"nested": [1, 2]},
    "api_url": "https://api.example",
    "active_store": "s1",
    "name": "Ann",
    "email": "ann@example.com",
    "developer_id": "dev-1",
    "token": "t1",
    "developer": true
  })");
  auto config = Load(where());
  ASSERT_TRUE(config) << config.error().message;
  EXPECT_EQ(config->Token, "t1");
  EXPECT_EQ(config->DeveloperID, "dev-1");
  EXPECT_EQ(config->Email, "ann@example.com");
  EXPECT_EQ(config->Name, "Ann");
  EXPECT_EQ(config->ActiveStore, "s1");
  EXPECT_EQ(config->APIURL, "https://api.example");
  EXPECT_EQ(config->GetAPIURL(), "https://api.example");

  // The next save drops what it does not know.
  ASSERT_TRUE(Save(*config, where()));
  // The order token, developer_id, email, name, active_store, api_url is Save's own, not the
  // file's. Indentation is two spaces and there is no trailing newline.
  EXPECT_EQ(readFile(file()),
            "{\n"
            "  \"token\": \"t1\",\n"
            "  \"developer_id\": \"dev-1\",\n"
            "  \"email\": \"ann@example.com\",\n"
            "  \"name\": \"Ann\",\n"
            "  \"active_store\": \"s1\",\n"
            "  \"api_url\": \"https://api.example\"\n"
            "}");
}

TEST_F(ConfigTest, EmptyObjectAndNullsLoadAsEmptyFields) {
  // An empty object, explicit nulls and a top-level null all count as "nothing set". SCOPED_TRACE
  // labels any failure with the input text.
  for (const char* text : {"{}", R"({"token": null, "name": null})", "null"}) {
    SCOPED_TRACE(text);
    writeFile(file(), text);
    auto config = Load(where());
    ASSERT_TRUE(config) << config.error().message;
    EXPECT_EQ(config->Token, "");
    EXPECT_EQ(config->Name, "");
  }
}

TEST_F(ConfigTest, MalformedFilesFailToParseAndAreLeftAlone) {
  struct Case {
    const char* name;
    const char* text;
  };
  // Syntax errors and wrongly typed values alike fail as parse errors. A number or object for a
  // text key is not coerced or skipped.
  const Case cases[] = {
      {"empty file", ""},
      {"not JSON", "token=abc"},
      {"truncated", R"({"token": "abc")"},
      {"trailing text", R"({"token": "abc"} x)"},
      {"number where text is expected", R"({"token": 5})"},
      {"object where text is expected", R"({"active_store": {"id": "s"}})"},
      {"array instead of an object", R"(["token"])"},
      {"string instead of an object", R"("token")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(file(), c.text);
    auto config = Load(where());
    ASSERT_FALSE(config);
    EXPECT_THAT(config.error().message, StartsWith("parse config: "));
    EXPECT_GT(config.error().message.size(), std::string("parse config: ").size());
    // A failed Load leaves the bad file byte for byte as it was, so the user can still repair it.
    EXPECT_EQ(readFile(file()), c.text);
  }
}

TEST_F(ConfigTest, DeeplyNestedFileFailsToParse) {
  // The 100,000-deep array sits under an unknown key. Load still reports the 512-level limit
  // instead of walking every level, so ignored keys get no exemption from the depth check.
  writeFile(file(), R"({"token": "t", "x": )" + std::string(100'000, '[') + std::string(100'000, ']') + "}");
  auto config = Load(where());
  ASSERT_FALSE(config);
  EXPECT_EQ(config.error().message, "parse config: JSON nested deeper than 512 levels");
}

TEST_F(ConfigTest, EmptyFileReportsTheDecodersReason) {
  writeFile(file(), "");
  auto config = Load(where());
  ASSERT_FALSE(config);
  EXPECT_THAT(config.error().message, StartsWith("parse config: parse error at line 1, column 1: "));
  EXPECT_THAT(config.error().message, HasSubstr("unexpected end of input"));
}

TEST_F(ConfigTest, UnreadableFileIsAReadError) {
  // A directory at the file's path is reported after the "read config: " prefix as a read of a
  // directory.
  fs::create_directories(file());  // a directory where the file should be
  auto config = Load(where());
  ASSERT_FALSE(config);
  EXPECT_EQ(config.error().message, "read config: read " + file().string() + ": is a directory");

  fs::remove(file());
  writeFile(file(), R"({"token":"t"})");
  // The file is made private to the test's own user. Inside runUnprivileged the open is refused,
  // and the lambda turns the outcome into a string ("ok" on success) so the check runs outside.
  fs::permissions(file(), fs::perms(0600));
  const std::string outcome = test::runUnprivileged([&] {
    auto denied = Load(where());
    return denied ? std::string("ok") : denied.error().message;
  });
  EXPECT_EQ(outcome, "read config: open " + file().string() + ": permission denied");
}

// Every gated command reads it: a FIFO there hung them all.
TEST_F(ConfigTest, AFIFOInPlaceOfTheFileFailsAtOnce) {
  fs::create_directories(file().parent_path());
  // Nothing ever opens the FIFO for writing, so an open-for-read would wait indefinitely. The
  // assertion requires Load to return at once with a "not a regular file" error instead.
  ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
  auto config = Load(where());
  ASSERT_FALSE(config);
  EXPECT_EQ(config.error().message, "read config: read " + file().string() + ": not a regular file");
}

TEST_F(ConfigTest, UnknownHomeDirectoryFailsEveryOperation) {
  // The home is an error value and the lookup is empty. All four operations must return that
  // reason with the same "cannot determine home directory: " prefix.
  Location nowhere{fail("$HOME is not defined"), {}};
  const std::string want = "cannot determine home directory: $HOME is not defined";
  auto loaded = Load(nowhere);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().message, want);
  auto saved = Save(tokenOnly("t"), nowhere);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().message, want);
  auto cleared = Clear(nowhere);
  ASSERT_FALSE(cleared);
  EXPECT_EQ(cleared.error().message, want);
  auto path = configPath(nowhere);
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error().message, want);
}

TEST_F(ConfigTest, ConfigPathIsUnderTheHomeDirectory) {
  auto path = configPath(where());
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, home / ".quorva" / "config.json");
}

// The empty name, email and other fields are omitted rather than written as "". A record with
// nothing set saves as exactly "{}".
TEST_F(ConfigTest, SaveWritesNonEmptyFieldsInOrderWithoutFinalNewline) {
  Config config;
  config.ActiveStore = "store-1";
  config.Token = "tok";
  ASSERT_TRUE(Save(config, where()));
  EXPECT_EQ(readFile(file()), "{\n  \"token\": \"tok\",\n  \"active_store\": \"store-1\"\n}");

  ASSERT_TRUE(Save(Config{}, where()));
  EXPECT_EQ(readFile(file()), "{}");
}

TEST_F(ConfigTest, SaveCreatesPrivateDirectoryAndFileWhateverTheUmask) {
  // With umask 0 nothing is masked, so 0700 and 0600 can only come from modes Save sets itself.
  test::UmaskScope umask(0);
  // The home directory itself is missing too: every missing ancestor is private.
  ASSERT_TRUE(Save(tokenOnly("secret"), where()));
  EXPECT_EQ(modeOf(home), 0700u);
  EXPECT_EQ(modeOf(home / ".quorva"), 0700u);
  EXPECT_EQ(modeOf(file()), 0600u);
}

// A token must not stay readable by others because the file or directory once was.
TEST_F(ConfigTest, SaveNarrowsTheModesOfWhatExists) {
  fs::create_directories(home / ".quorva");
  fs::permissions(home / ".quorva", fs::perms(0755));
  // The old contents are longer than the new. The exact read-back shows the file is fully
  // replaced, with no old bytes left at its tail.
  writeFile(file(), R"({"token":"old-and-rather-long-token","name":"Old"})");
  fs::permissions(file(), fs::perms(0644));
  ASSERT_TRUE(Save(tokenOnly("new"), where()));
  EXPECT_EQ(readFile(file()), "{\n  \"token\": \"new\"\n}");
  EXPECT_EQ(modeOf(home / ".quorva"), 0700u);
  EXPECT_EQ(modeOf(file()), 0600u);
  EXPECT_EQ(modeOf(home), 0755u) << "only the credentials directory is narrowed";
  // Exactly one entry remains in .quorva, so saving leaves no temporary or backup files beside the
  // record.
  EXPECT_EQ(std::distance(fs::directory_iterator(home / ".quorva"), fs::directory_iterator{}), 1);
}

// A CI secret passed in the environment must never land in the file.
TEST_F(ConfigTest, SaveKeepsTheEnvironmentsTokenAndURLOutOfTheFile) {
  struct Case {
    const char* name;
    std::string file;  // empty: no file
    std::function<void(Config&)> command;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"the file's values are written back", R"({"token":"file-tok","api_url":"https://file"})",
       [](Config& c) { c.ActiveStore = "s1"; },
       "{\n  \"token\": \"file-tok\",\n  \"active_store\": \"s1\",\n  \"api_url\": \"https://file\"\n}"},
      {"without a file they are left out", "", [](Config& c) { c.ActiveStore = "s1"; },
       "{\n  \"active_store\": \"s1\"\n}"},
      {"values the command set are saved", R"({"token":"file-tok"})",
       [](Config& c) {
         // Values assigned after loading are saved even while the environment still supplies a
         // token and URL.
         c.Token = "fresh";
         c.APIURL = "https://flag";
       },
       "{\n  \"token\": \"fresh\",\n  \"api_url\": \"https://flag\"\n}"},
  };
  // The same environment applies to every case: Load reports env-secret each time, yet the written
  // file holds the file's token, the command's token, or no token at all.
  env = {{"QUORVA_TOKEN", "env-secret"}, {"QUORVA_API_URL", "http://env"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(file());
    // An empty file string means "no file": the remove above clears any file left by the previous
    // case.
    if (!c.file.empty()) writeFile(file(), c.file);
    auto config = Load(where());
    ASSERT_TRUE(config) << config.error().message;
    EXPECT_EQ(config->Token, "env-secret");
    c.command(*config);
    ASSERT_TRUE(Save(*config, where()));
    EXPECT_EQ(readFile(file()), c.want);
  }
}

// Unlike the token and URL, a store taken from QUORVA_STORE is persisted. With env cleared, the
// reload finds env-store in the file and the file's token unchanged.
TEST_F(ConfigTest, SaveWritesTheStoreFromTheEnvironmentLikeAnyOther) {
  writeFile(file(), R"({"token":"file-tok"})");
  env = {{"QUORVA_STORE", "env-store"}};
  auto config = Load(where());
  ASSERT_TRUE(config);
  ASSERT_TRUE(Save(*config, where()));
  env.clear();
  auto again = Load(where());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->Token, "file-tok");
  EXPECT_EQ(again->ActiveStore, "env-store");
}

TEST_F(ConfigTest, SavedTextRoundTripsEvenWhenItNeedsEscaping) {
  Config config;
  // The quote and backslash need JSON escaping; the angle brackets and ampersand must survive
  // unchanged.
  config.Token = "t\"\\<>&";
  config.Name = "Zoë \xFF";
  config.APIURL = "https://x/?a=1&b=2";
  ASSERT_TRUE(Save(config, where()));
  auto back = Load(where());
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(back->Token, config.Token);
  EXPECT_EQ(back->Name, "Zoë \xEF\xBF\xBD");  // invalid UTF-8 replaced, never a broken file
  EXPECT_EQ(back->APIURL, config.APIURL);
}

// Other programs read the file too: a standard JSON reader must see the same record.
TEST_F(ConfigTest, SavedFileReadsBackWithAStandardJSONReader) {
  // Skipped rather than failed where python3 is absent.
  if (std::system("python3 -c '' 2>/dev/null") != 0) GTEST_SKIP() << "python3 is not available";
  Config config;
  config.Token = "tok<&>";
  config.Email = "e@x";
  config.ActiveStore = "s\n1";
  ASSERT_TRUE(Save(config, where()));
  // Python's json module parses the file and prints its items in order. Matching that output
  // checks both the key order and that escapes such as the newline in the store are standard JSON.
  const std::string command = "python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); print(repr(list(d.items())))' " +
                              file().string();
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  EXPECT_EQ(::pclose(pipe), 0);
  EXPECT_EQ(output, "[('token', 'tok<&>'), ('email', 'e@x'), ('active_store', 's\\n1')]\n");
}

TEST_F(ConfigTest, SaveFailures) {
  // A file where the directory should be.
  writeFile(home / ".quorva", "not a directory");
  auto blocked = Save(tokenOnly("t"), where());
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().message, "create config dir: mkdir " + (home / ".quorva").string() + ": not a directory");

  // A directory where the file should be: the write's own message, no prefix.
  fs::remove(home / ".quorva");
  // Here the directory step succeeds and opening the file fails. That message has no stage prefix.
  fs::create_directories(file());
  auto onDirectory = Save(tokenOnly("t"), where());
  ASSERT_FALSE(onDirectory);
  EXPECT_EQ(onDirectory.error().message, "open " + file().string() + ": is a directory");
}

TEST_F(ConfigTest, SaveFailuresWithoutPermission) {
  // locked belongs to the test's own user with mode 0755. Under runUnprivileged, creating home
  // inside it is refused, and the 0700 .quorva likewise blocks opening the file.
  fs::create_directories(dir / "locked");
  fs::create_directories(home / ".quorva");
  fs::permissions(dir / "locked", fs::perms(0755));
  writeFile(file(), R"({"token":"old"})");
  fs::permissions(home / ".quorva", fs::perms(0700));
  fs::permissions(file(), fs::perms(0644));
  const std::string outcome = test::runUnprivileged([&] {
    Location elsewhere = where();
    elsewhere.home = dir / "locked" / "home";
    auto mkdirDenied = Save(tokenOnly("t"), elsewhere);
    auto writeDenied = Save(tokenOnly("t"), where());
    return (mkdirDenied ? std::string("ok") : mkdirDenied.error().message) + "|" +
           (writeDenied ? std::string("ok") : writeDenied.error().message);
  });
  EXPECT_EQ(outcome, "create config dir: mkdir " + (dir / "locked/home").string() + ": permission denied|open " +
                         file().string() + ": permission denied");
  // The refused save must leave the previous record intact.
  EXPECT_EQ(readFile(file()), R"({"token":"old"})");
}

// Someone else's wide directory cannot be made private: the token is not written there.
TEST_F(ConfigTest, SaveRefusesADirectoryItCannotMakePrivate) {
  // Runs only as root, so the directory is owned by a different user than the one runUnprivileged
  // uses.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand the directory to another user";
  fs::create_directories(home / ".quorva");
  // World-writable but owned by root: the unprivileged user could write a file there but cannot
  // chmod the directory. Save must fail on the chmod and write nothing.
  fs::permissions(home / ".quorva", fs::perms(0777));
  const std::string outcome = test::runUnprivileged([&] {
    auto saved = Save(tokenOnly("t"), where());
    return saved ? std::string("ok") : saved.error().message;
  });
  EXPECT_EQ(outcome, "create config dir: chmod " + (home / ".quorva").string() + ": operation not permitted");
  EXPECT_FALSE(fs::exists(file()));
}

TEST_F(ConfigTest, ClearDeletesTheFileAndKeepsTheDirectory) {
  ASSERT_TRUE(Save(tokenOnly("t"), where()));
  // Clear removes only the file, not .quorva.
  ASSERT_TRUE(Clear(where()));
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_TRUE(fs::is_directory(home / ".quorva"));
  // Clear succeeds when there is nothing left to remove, whether the file or the whole directory
  // is missing.
  EXPECT_TRUE(Clear(where()));  // twice in a row
  fs::remove(home / ".quorva");
  EXPECT_TRUE(Clear(where()));  // no directory either

  // After clearing, Load gives an unauthenticated record rather than an error.
  auto after = Load(where());
  ASSERT_TRUE(after);
  EXPECT_FALSE(after->IsAuthenticated());
}

TEST_F(ConfigTest, ClearFailureIsTheDeletesOwnMessage) {
  // Writing a file inside config.json makes that path a non-empty directory, so the removal fails.
  // The message is the removal's own, with no stage prefix.
  writeFile(file() / "inside", "x");  // a non-empty directory in the file's place
  auto cleared = Clear(where());
  ASSERT_FALSE(cleared);
  EXPECT_EQ(cleared.error().message, "remove " + file().string() + ": directory not empty");

  fs::remove_all(file());
  writeFile(file(), "{}");
  // With .quorva at 0755, another user can list it but not remove entries. The file must still
  // exist after the refused Clear.
  fs::permissions(home / ".quorva", fs::perms(0755));
  const std::string outcome = test::runUnprivileged([&] {
    auto denied = Clear(where());
    return denied ? std::string("ok") : denied.error().message;
  });
  EXPECT_EQ(outcome, "remove " + file().string() + ": permission denied");
  EXPECT_TRUE(fs::exists(file()));
}

}  // namespace
}  // namespace quorva::config
