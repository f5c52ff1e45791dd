// The app binding file and the conversions between the manifest and the platform's app records.

#include "cmd/app_binding.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "api/records_json.h"
#include "support/scratch.h"
#include "testkit/testkit.h"

namespace quorva::cmd {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Each test gets its own temporary directory, holding a home for config and a project to bind.
class Binding : public ::testing::Test {
 protected:
  // Builds a Location from the fixture's home and an environment lookup backed by the given map. A
  // test thereby chooses which variables exist without touching the real process environment.
  config::Location where(std::map<std::string, std::string> vars = {}) const {
    return {home, [vars](std::string_view name) -> std::optional<std::string> {
              auto it = vars.find(std::string(name));
              if (it == vars.end()) return std::nullopt;
              return it->second;
            }};
  }
  testkit::TempDir dir;
  fs::path home = dir / "home";
  fs::path project = dir / "project";
  api::DeveloperApp app{.ID = "app-1", .Name = "Cod", .Handle = "cod<&>"};
};

TEST_F(Binding, SavedFileHasItsLayoutAndIsFoundFromBelow) {
  fs::create_directories(project / "src/deep");
  // Fixes the umask at 022 so the modes checked below do not depend on the environment running the
  // test.
  test::UmaskScope mask(022);
  // The host comes from QUORVA_API_URL supplied through the Location's variable lookup.
  ASSERT_TRUE(saveProjectBinding(project, app, where({{"QUORVA_API_URL", "http://127.0.0.1:9/x"}})).has_value());

  const fs::path file = bindingPath(project);
  EXPECT_EQ(file, project / ".quorva/app.json");
  EXPECT_EQ(testkit::readFile(file),
            "{\n  \"app_id\": \"app-1\",\n  \"handle\": \"cod\\u003c\\u0026\\u003e\",\n"
            "  \"host\": \"http://127.0.0.1:9/x\"\n}");
  // Parsing the file with a separate reader confirms the escapes decode back to the original
  // handle.
  const json parsed = json::parse(testkit::pythonJSON(file));
  EXPECT_EQ(parsed, (json{{"app_id", "app-1"}, {"handle", "cod<&>"}, {"host", "http://127.0.0.1:9/x"}}));
  // Under umask 022, the created directory is 0755 and the file 0644.
  EXPECT_EQ(test::modeOf(project / ".quorva"), 0755u);
  EXPECT_EQ(test::modeOf(file), 0644u);

  // Loading from two levels below the project walks upward until it finds the binding.
  auto found = loadProjectBinding(project / "src/deep");
  ASSERT_TRUE(found.has_value()) << found.error().message;
  ASSERT_TRUE(found->has_value());
  EXPECT_EQ((*found)->AppID, "app-1");
  EXPECT_EQ((*found)->Handle, "cod<&>");

  // Saving again replaces the file and keeps its mode.
  fs::permissions(file, fs::perms(0600));
  // A second save after the chmod to 0600 must keep 0600, so replacing the file preserves its
  // mode.
  app.ID = "app-2";
  ASSERT_TRUE(saveProjectBinding(project, app, where()).has_value());
  EXPECT_EQ(test::modeOf(file), 0600u);
  EXPECT_EQ(json::parse(testkit::readFile(file))["app_id"], "app-2");
}

// The host follows this precedence: QUORVA_API_URL over the api_url stored in home's config, which
// beats the default from an empty Config. An unparseable config leaves the host empty instead of
// failing the save.
TEST_F(Binding, HostFollowsTheCredentials) {
  auto hostAfterSave = [&](const config::Location& loc) {
    EXPECT_TRUE(saveProjectBinding(project, app, loc).has_value());
    return json::parse(testkit::readFile(bindingPath(project)))["host"].get<std::string>();
  };
  EXPECT_EQ(hostAfterSave(where()), config::Config{}.GetAPIURL());
  testkit::writeFile(home / ".quorva/config.json", R"({"token":"t","api_url":"http://stored"})");
  EXPECT_EQ(hostAfterSave(where()), "http://stored");
  EXPECT_EQ(hostAfterSave(where({{"QUORVA_API_URL", "http://env"}})), "http://env");
  testkit::writeFile(home / ".quorva/config.json", "{not json");
  EXPECT_EQ(hostAfterSave(where()), "");
}

TEST_F(Binding, SaveFailuresAreReported) {
  // A regular file where the .quorva directory should be makes the save fail with "not a
  // directory" and leaves that file unchanged.
  testkit::writeFile(project / ".quorva", "a file in the way");
  auto r = saveProjectBinding(project, app, where());
  ASSERT_FALSE(r.has_value());
  EXPECT_THAT(r.error().message, HasSubstr("not a directory"));
  EXPECT_EQ(testkit::readFile(project / ".quorva"), "a file in the way");
}

// With no binding anywhere above, loading succeeds but holds nothing.
TEST_F(Binding, LoadingFindsNothingOrFailsOnABadFile) {
  fs::create_directories(project / "sub");
  auto none = loadProjectBinding(project / "sub");
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());

  struct Case {
    std::string name, content, want;  // want "" for a binding with app_id "a"
  };
  // Unknown keys and a null host are ignored. Wrong shapes name the JSON kind that was found.
  // Nesting past 512 levels is refused with its own message instead of being parsed.
  const Case cases[] = {
      {"unknown keys ignored", R"({"app_id":"a","extra":[1,2],"host":null})", ""},
      {"malformed", "{\"app_id\":", "syntax error"},
      {"array", R"(["a"])", "cannot decode array into an app binding"},
      {"number for app_id", R"({"app_id": 5})", "cannot decode number into \"app_id\" (want a string)"},
      {"empty file", "", "syntax error"},
      {"too deep", std::string(100000, '[') + std::string(100000, ']'), "JSON nested deeper than 512 levels"},
  };
  const fs::path file = bindingPath(project);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::writeFile(file, c.content);
    auto got = loadProjectBinding(project / "sub");
    // An empty want marks a row that must load successfully with app_id "a".
    if (c.want.empty()) {
      ASSERT_TRUE(got.has_value()) << got.error().message;
      EXPECT_EQ((*got)->AppID, "a");
    } else {
      ASSERT_FALSE(got.has_value());
      // Every decode error is prefixed with "parse " and the binding file's path.
      EXPECT_THAT(got.error().message, StartsWith("parse " + file.string() + ": "));
      EXPECT_THAT(got.error().message, HasSubstr(c.want));
    }
  }

  // A JSON null is an empty binding, which callers treat as no link.
  testkit::writeFile(file, "null");
  auto empty = loadProjectBinding(project);
  ASSERT_TRUE(empty.has_value());
  ASSERT_TRUE(empty->has_value());
  EXPECT_EQ((*empty)->AppID, "");
}

// A binding path that is a directory or cannot be read is skipped, and the search carries on to
// the binding in the parent directory.
TEST_F(Binding, AnUnreadableOrDirectoryBindingIsPassedOver) {
  testkit::writeFile(bindingPath(dir.path()), R"({"app_id":"outer"})");
  fs::create_directories(bindingPath(project));  // app.json is a directory
  auto outer = loadProjectBinding(project);
  ASSERT_TRUE(outer.has_value());
  EXPECT_EQ((*outer)->AppID, "outer");

  fs::remove(bindingPath(project));
  testkit::writeFile(bindingPath(project), R"({"app_id":"inner"})");
  // Strips every permission from the inner file, then gives each directory from project/.quorva up
  // to the temp dir 0755. That way only the file itself is unreadable.
  fs::permissions(bindingPath(project), fs::perms::none);
  for (fs::path p = project / ".quorva"; p != dir.path().parent_path(); p = p.parent_path()) {
    fs::permissions(p, fs::perms(0755));
  }
  fs::permissions(bindingPath(dir.path()), fs::perms(0644));
  // Runs the lookup without privileges, since a privileged process could still read a file with no
  // permissions. The lambda folds the found app id, "none" or the error message into one string,
  // so a single comparison covers every outcome.
  const std::string seen = test::runUnprivileged([&] {
    auto b = loadProjectBinding(project);
    return b ? (*b ? (*b)->AppID : "none") : b.error().message;
  });
  EXPECT_EQ(seen, "outer");
}

TEST(Conversions, ManifestToMutationAndBack) {
  manifest::Manifest bare{.Name = "N", .Handle = "n", .Tagline = " t "};
  // Name, handle and tagline are copied as given, spaces included, and absent sections leave no
  // keys in the JSON body.
  const json body = api::toJSON(manifestToMutation(bare));
  EXPECT_EQ(body, (json{{"name", "N"}, {"handle", "n"}, {"tagline", " t "}}));

  manifest::Manifest full{
      .Name = "N",
      .Handle = "n",
      .Access = manifest::Access{{"read_orders"}},
      .Auth = manifest::Auth{{"https://r"}, {"https://o"}},
      .Webhooks = {{"orders/create", "https://w"}},
      .Extensions = {{"admin_link", "L", "l", "https://t", "i"}},
  };
  // The nested access, auth, webhook and extension sections become the mutation's flat lists.
  const api::DeveloperAppMutation m = manifestToMutation(full);
  EXPECT_EQ(m.RequestedScopes, std::vector<std::string>{"read_orders"});
  EXPECT_EQ(m.RedirectURLs, std::vector<std::string>{"https://r"});
  EXPECT_EQ(m.AllowedOrigins, std::vector<std::string>{"https://o"});
  ASSERT_EQ(m.WebhookSubscriptions.size(), 1u);
  EXPECT_EQ(m.WebhookSubscriptions[0].CallbackURL, "https://w");
  ASSERT_EQ(m.Extensions.size(), 1u);
  EXPECT_EQ(m.Extensions[0].Icon, "i");

  api::DeveloperApp app{.ID = "id", .Name = "N", .Handle = "n", .Status = "live", .ClientID = "c",
                        .ClientSecret = "s", .AllowedOrigins = {"https://o"}};
  // The app has origins but no redirect URLs, so it gets an auth section with an empty redirect
  // list. It has no scopes, so no access section.
  manifest::Manifest back = developerAppToManifest(app);
  EXPECT_FALSE(back.Access.has_value());
  ASSERT_TRUE(back.Auth.has_value());
  EXPECT_TRUE(back.Auth->RedirectURLs.empty());
  EXPECT_EQ(back.Auth->AllowedOrigins, std::vector<std::string>{"https://o"});
  // Pins the rendered text for a manifest whose only section is auth.
  EXPECT_EQ(manifest::Render(back), "name = \"N\"\nhandle = \"n\"\n\n\n[auth]\nallowed_origins = [\"https://o\"]\n");

  app.AllowedOrigins.clear();
  app.RequestedScopes = {"a"};
  app.Extensions = {{"t", "n", "h", "u", "i"}};
  // With origins cleared, the auth section disappears. Scopes now produce an access section, and
  // each extension's handle and icon carry across.
  back = developerAppToManifest(app);
  EXPECT_FALSE(back.Auth.has_value());
  EXPECT_EQ(back.Access->Scopes, std::vector<std::string>{"a"});
  EXPECT_EQ(back.Extensions[0].Handle, "h");
  EXPECT_EQ(back.Extensions[0].Icon, "i");
}

}  // namespace
}  // namespace quorva::cmd
