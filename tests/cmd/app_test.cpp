// The app commands in-process: init offline, link, deploy and info against the fake platform.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "fake_platform/fake_platform.h"
#include "support/scratch.h"
#include "testkit/testkit.h"

namespace quorva::cmd {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// The handle rule's error text; several tests expect it word for word, so any change to the
// command's wording must be made here too.
const std::string kHandleRule =
    "`handle` must be lowercase, alphanumeric, and may contain hyphens (e.g. cod-verification)";

// The prompts exactly as printed when every question takes its default. Prompts end without a
// newline because the answer would follow on the same line, so all eight run together when
// standard input supplies them. The bracketed defaults come from the working folder
// "cod-verification": the folder name title-cased for the app name, and kept as it is for the
// handle.
const std::string kDefaultPrompts =
    "App name [Cod Verification]: Handle (lowercase, hyphen-separated) [cod-verification]: Tagline: "
    "App URL [http://localhost:3000]: Embedded URL [http://localhost:3000]: "
    "OAuth redirect URL [http://localhost:8080/oauth/callback]: "
    "Scopes (comma separated) [read_orders,read_customers,write_metafields,write_webhooks]: "
    "Distribution (private|public) [private]: ";

// The byte-exact manifest (21 lines) written when every default is taken. Tagline has no default,
// so no tagline key appears. The piped-answers test shows that allowed_origins follows the app URL
// answer.
const std::string kDefaultManifest =
    "name = \"Cod Verification\"\n"
    "handle = \"cod-verification\"\n"
    "distribution = \"private\"\n"
    "\n"
    "app_url = \"http://localhost:3000\"\n"
    "embedded_url = \"http://localhost:3000\"\n"
    "\n"
    "[access]\n"
    "scopes = [\"read_orders\", \"read_customers\", \"write_metafields\", \"write_webhooks\"]\n"
    "\n"
    "[auth]\n"
    "redirect_urls = [\"http://localhost:8080/oauth/callback\"]\n"
    "allowed_origins = [\"http://localhost:3000\"]\n"
    "\n"
    "[[webhooks]]\n"
    "topic = \"orders/create\"\n"
    "callback_url = \"http://localhost:8080/webhooks/quorva\"\n"
    "\n"
    "[[webhooks]]\n"
    "topic = \"app/uninstalled\"\n"
    "callback_url = \"http://localhost:8080/webhooks/quorva\"\n";

// ---- app init ----

class AppInit : public ::testing::Test {
 protected:
  // Init derives its default name and handle from the folder it runs in, so each test starts
  // inside a folder named like the handle it expects.
  void SetUp() override {
    env.cwd = env.dir / "cod-verification";
    fs::create_directories(env.cwd);
  }
  // Init writes here, in the working folder, and nowhere else.
  fs::path manifestPath() const { return env.cwd / "quorva.app.toml"; }
  testkit::TestEnv env;
};

// No stdinText is set, so each prompt reads end of input and takes its default. The test checks
// three things in turn: the prompt transcript, the file's bytes, and the file parsed as TOML.
TEST_F(AppInit, DefaultsFromTheFolderWriteTheTwentyOneLines) {
  auto r = env.run({"app", "init"});  // standard input at its end: every default
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, kDefaultPrompts + "✓ Wrote quorva.app.toml\n  Next: quorva app deploy\n");
  EXPECT_EQ(testkit::readFile(manifestPath()), kDefaultManifest);
  // Reading the file back as TOML confirms it is valid TOML and has the intended structure, not
  // just matching text.
  const json t = json::parse(testkit::tomllibAsJSON(manifestPath()));
  EXPECT_EQ(t["name"], "Cod Verification");
  EXPECT_EQ(t["access"]["scopes"].size(), 4u);
  EXPECT_EQ(t["webhooks"][1]["topic"], "app/uninstalled");

  // Empty lines as answers behave the same; an existing manifest stops the command before any question.
  env.stdinText = "\n\n\n\n\n\n\n\n";
  // A manifest now exists. The command must fail with status 1 and print nothing on stdout, not
  // even the first prompt, so the existence check comes before any question.
  r = env.run({"app", "init"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_THAT(r.err, HasSubstr("quorva.app.toml already exists (use --force to overwrite)"));
  // With --force the eight empty lines answer the eight prompts. An empty answer takes the
  // default, so the file is byte-identical to the end-of-input run.
  r = env.run({"app", "init", "--force"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(testkit::readFile(manifestPath()), kDefaultManifest);
}

// Answers are consumed one line per prompt, in prompt order. Each answer is trimmed of CR and
// surrounding spaces, and an empty answer falls back to the default. An earlier answer can change
// a later default: the embedded URL prompt offers the app URL just given.
TEST_F(AppInit, PipedAnswersAreTakenInOrder) {
  // The old file has a tagline. The new tagline must come from the answer, which shows that
  // --force replaces the whole file rather than merging into it.
  testkit::writeFile(manifestPath(), "name = \"Old\"\nhandle = \"old\"\ntagline = \"keep me not\"\n");
  // In order: name and handle with CRLF endings, a tagline holding a control byte, an app URL
  // padded with spaces, an empty embedded URL, a redirect URL, scopes with empty items, and the
  // distribution.
  env.stdinText =
      "Acme Tools\r\nacme\r\nShip \x01 fast\n  http://127.0.0.1:5000 \n\nhttps://cb\nread_orders, write_webhooks,,\npublic\n";
  // The flags only change the defaults shown in brackets. The piped answers still win, so
  // "Ignored" never reaches the file.
  auto r = env.run({"app", "init", "--force", "--name", "Ignored", "--handle", "ignored"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, StartsWith("App name [Ignored]: Handle (lowercase, hyphen-separated) [ignored]: Tagline: "
                                "App URL [http://localhost:3000]: Embedded URL [http://127.0.0.1:5000]: "));
  const json t = json::parse(testkit::tomllibAsJSON(manifestPath()));
  EXPECT_EQ(t["name"], "Acme Tools");
  EXPECT_EQ(t["handle"], "acme");
  EXPECT_EQ(t["tagline"], "Ship \x01 fast");
  EXPECT_EQ(t["app_url"], "http://127.0.0.1:5000");
  EXPECT_EQ(t["embedded_url"], "http://127.0.0.1:5000");
  // With no prompt of its own, allowed_origins is filled from the app URL answer.
  EXPECT_EQ(t["auth"]["allowed_origins"], json::array({"http://127.0.0.1:5000"}));
  EXPECT_EQ(t["auth"]["redirect_urls"], json::array({"https://cb"}));
  // "read_orders, write_webhooks,," splits into four items. The two empty ones are dropped,
  // leaving two scopes.
  EXPECT_EQ(t["access"]["scopes"], json::array({"read_orders", "write_webhooks"}));
  EXPECT_EQ(t["distribution"], "public");
  EXPECT_THAT(testkit::readFile(manifestPath()), HasSubstr("tagline = \"Ship \\u0001 fast\"\n"));
}

// Every case fails with status 1 and leaves no file behind, so validation runs before anything is
// written.
TEST_F(AppInit, AnswersThatBreakARuleWriteNothing) {
  struct Case {
    std::string name, input, want;
  };
  // Inputs are read line by line. "\nMy App\n" keeps the default name and gives the handle "My
  // App". Six empty lines reach the seventh prompt, scopes. The 100000-character line is read
  // whole and then rejected by the handle rule, not cut short.
  const Case cases[] = {
      {"handle with capitals", "\nMy App\n", "write manifest: " + kHandleRule},
      {"scope with a digit", "\n\n\n\n\n\nread_orders2\n",
       "write manifest: invalid scope \"read_orders2\" — use snake_case (e.g. read_orders)"},
      {"blank name impossible, handle too long a line", "\n" + std::string(100000, 'A') + "\n",
       "write manifest: " + kHandleRule},
  };
  // A fresh fixture has no manifest, and every case fails before writing, so the existence check
  // after each case is not affected by the cases before it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    env.stdinText = c.input;
    auto r = env.run({"app", "init"});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("Error: " + c.want + "\n"));
    EXPECT_FALSE(fs::exists(manifestPath()));
  }

  // A scopes answer of only a comma leaves the access table out.
  env.stdinText = "\n\n\n\n\n\n,\n";
  // A scopes answer of "," yields no scopes at all. The writer then leaves out the whole [access]
  // table instead of writing an empty list.
  ASSERT_EQ(env.run({"app", "init"}).status, 0);
  EXPECT_FALSE(json::parse(testkit::tomllibAsJSON(manifestPath())).contains("access"));
}

// The handle default cannot be built from a folder name without ASCII letters, so it falls back to
// "my-app". The name default still uses the folder name as it stands, unless --name replaces it.
TEST_F(AppInit, FolderNamesWithoutASCIIAndTheNameFlag) {
  env.cwd = env.dir / "日本";
  fs::create_directories(env.cwd);
  auto r = env.run({"app", "init", "--name", "Acme"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, StartsWith("App name [Acme]: Handle (lowercase, hyphen-separated) [my-app]: "));
  // Removing the manifest lets the second init run without --force.
  fs::remove(manifestPath());
  r = env.run({"app", "init"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, StartsWith("App name [日本]: "));
}

// ---- link, deploy, info ----

class AppCommands : public ::testing::Test {
 protected:
  // The fake platform accepts "tok", and the saved config holds that token. QUORVA_API_URL sends
  // every command to the fake, so commands are authenticated without a login.
  void SetUp() override {
    platform.acceptToken("tok");
    platform.start();
    env.env["QUORVA_API_URL"] = platform.url();
    testkit::writeFile(env.home / ".quorva/config.json", R"({"token": "tok"})");
  }
  fs::path manifestPath() const { return env.cwd / "quorva.app.toml"; }
  // The binding file is read back by a separate JSON reader, so the test checks what is on disk,
  // not what the command's own loader accepts.
  json binding(const fs::path& dir) const { return json::parse(testkit::pythonJSON(dir / ".quorva/app.json")); }
  // A minimal valid manifest with only name and handle. Any extra TOML is appended after them, for
  // example a distribution, a tagline or an [access] table.
  void writeManifest(const std::string& extra = "") const {
    testkit::writeFile(manifestPath(), "name = \"Loyalty\"\nhandle = \"loyalty\"\n" + extra);
  }
  // Keeps only POST and PUT requests from the fake's log. Tests can then count changes pushed to
  // the platform while ignoring lookups.
  std::vector<fake::RecordedRequest> writes() const {
    std::vector<fake::RecordedRequest> out;
    for (auto& r : platform.requests())
      if (r.method == "POST" || r.method == "PUT") out.push_back(r);
    return out;
  }

  fake::FakePlatform platform;
  testkit::TestEnv env;
};

TEST_F(AppCommands, LinkByHandleOrIdWritesBindingAndMissingManifest) {
  // The first app's ID equals the second app's handle. This sets up the conflict the comment below
  // resolves.
  platform.addApp({.ID = "loyalty", .Name = "First", .Handle = "first", .RequestedScopes = {"read_orders"}});
  platform.addApp({.ID = "id-2", .Name = "Second", .Handle = "loyalty"});

  // "loyalty" is the first app's id and the second app's handle: the first in the list wins.
  auto r = env.run({"app", "link", "loyalty"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "✓ Linked to First (first)\n✓ Wrote quorva.app.toml from server config\n");
  // The binding records the app ID, its handle and the API host it was linked against.
  EXPECT_EQ(binding(env.cwd), (json{{"app_id", "loyalty"}, {"handle", "first"}, {"host", platform.url()}}));
  // The manifest is rebuilt from the server's record. The app has only a name, a handle and
  // scopes, so only those keys appear, with the writer's blank separator lines between them.
  EXPECT_EQ(testkit::readFile(manifestPath()), "name = \"First\"\nhandle = \"first\"\n\n\n[access]\nscopes = [\"read_orders\"]\n");

  // With a manifest present only the binding changes, unless --pull.
  r = env.run({"app", "link", "id-2"});
  // A manifest already exists, so only the binding is rewritten and the success line for the
  // manifest is missing.
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "✓ Linked to Second (loyalty)\n");
  EXPECT_EQ(binding(env.cwd)["app_id"], "id-2");
  EXPECT_THAT(testkit::readFile(manifestPath()), StartsWith("name = \"First\"\n"));
  // --pull overwrites the existing manifest. The second app has no scopes, so the file holds just
  // name, handle and one blank line, with no [access] table.
  r = env.run({"app", "link", "id-2", "--pull"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "✓ Linked to Second (loyalty)\n✓ Wrote quorva.app.toml from server config\n");
  EXPECT_EQ(testkit::readFile(manifestPath()), "name = \"Second\"\nhandle = \"loyalty\"\n\n");
  EXPECT_FALSE(json::parse(testkit::tomllibAsJSON(manifestPath())).contains("access"));

  // The unmatched argument is echoed quoted and escaped, so the tab shows as \t in the error.
  r = env.run({"app", "link", "nope\t"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("Error: no app matches \"nope\\t\"\n"));
  // More than one positional argument is rejected by argument parsing before any lookup.
  r = env.run({"app", "link", "a", "b"});
  EXPECT_THAT(r.err, HasSubstr("accepts at most 1 arg(s), received 2"));
}

// Without an argument, link lists apps in the order they were added and reads one line as the
// choice. The default choice is 1.
TEST_F(AppCommands, LinkChoiceFromTheNumberedList) {
  platform.addApp({.Name = "One", .Handle = "one"});
  platform.addApp({.Name = "Two", .Handle = "two"});
  platform.addApp({.Name = "Three", .Handle = "three"});
  const std::string menu = "Pick an app to link:\n  1. One (one)\n  2. Two (two)\n  3. Three (three)\nChoice [1]: ";
  struct Case {
    std::string input, wantHandle;  // "" handle: invalid choice
  };
  // Empty input or a blank line takes 1, and so does non-numeric text such as "abc". A leading
  // number is read past spaces and a "+" sign, ignoring trailing text, so " 3x" picks 3. Zero,
  // negatives, 4 (past the three apps) and a number too large to parse are all refused.
  const Case cases[] = {{"", "one"},     {"\n", "one"},   {"2\n", "two"}, {" 3x\r\n", "three"}, {"abc\n", "one"},
                        {"+2\n", "two"}, {"0\n", ""},     {"4\n", ""},    {"-1\n", ""},         {"99999999999999999999\n", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    env.stdinText = c.input;
    // Removing the binding before each case lets a refused choice be checked by the absence of
    // .quorva.
    fs::remove_all(env.cwd / ".quorva");
    auto r = env.run({"app", "link"});
    // The menu is printed in full whether or not the choice turns out valid.
    EXPECT_THAT(r.out, StartsWith(menu));
    if (c.wantHandle.empty()) {
      EXPECT_EQ(r.status, 1);
      EXPECT_THAT(r.err, HasSubstr("Error: invalid choice\n"));
      // A refused choice leaves no .quorva directory, so nothing is written before the choice is
      // checked.
      EXPECT_FALSE(fs::exists(env.cwd / ".quorva"));
    } else {
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(binding(env.cwd)["handle"], c.wantHandle);
    }
  }
}

TEST_F(AppCommands, LinkFailures) {
  // With no apps on the platform there is nothing to pick, and link points to init and deploy
  // instead.
  auto r = env.run({"app", "link"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("Error: you have no apps yet — run `quorva app init` then `quorva app deploy`\n"));

  // The list request fails with a JSON body. Only its "error" field appears in the message, after
  // the "list apps" prefix.
  platform.injectFault("GET", "/api/developer/apps", {.status = 500, .body = R"({"error":"boom"})"});
  r = env.run({"app", "link"});
  EXPECT_THAT(r.err, HasSubstr("Error: list apps: boom\n"));
  // Later requests in this test must reach the normal list again.
  platform.clearFaults();

  // The pulled manifest breaks the handle rule: the binding is saved first.
  platform.addApp({.ID = "id-1", .Name = "Bad", .Handle = "Bad_Handle"});
  // The server's handle "Bad_Handle" breaks the handle rule. Link saves the binding and prints its
  // success line first, then fails to write the manifest. The exit status is 1, but the binding
  // stays.
  r = env.run({"app", "link", "id-1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "✓ Linked to Bad (Bad_Handle)\n");
  EXPECT_THAT(r.err, HasSubstr("Error: write manifest: " + kHandleRule + "\n"));
  EXPECT_EQ(binding(env.cwd)["app_id"], "id-1");
  EXPECT_FALSE(fs::exists(manifestPath()));
}

// A cloned project chose these links: they would aim our writes at any file the user can write.
TEST_F(AppCommands, LinkAndDeployNeverWriteThroughLinksLeadingOutOfTheProject) {
  // Both files outside the project hold a marker text. Any write through a link would change it,
  // and the checks below read it back. The manifest path itself is already a link pointing
  // outside.
  platform.addApp({.ID = "id-1", .Name = "Loyalty", .Handle = "loyalty"});
  testkit::writeFile(env.home / "outside/victim.toml", "precious");
  testkit::writeFile(env.home / "outside/app.json", "precious");
  fs::create_symlink(env.home / "outside/victim.toml", manifestPath());

  // A link at .quorva/app.json: the binding is refused before the manifest is touched.
  fs::create_directories(env.cwd / ".quorva");
  // A link at the binding path is refused before the binding is written. Because the binding comes
  // first, the manifest link is never reached either.
  fs::create_symlink(env.home / "outside/app.json", env.cwd / ".quorva/app.json");
  auto r = env.run({"app", "link", "id-1", "--pull"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("Error: .quorva/app.json leads outside the project directory\n"));
  EXPECT_EQ(testkit::readFile(env.home / "outside/app.json"), "precious");

  // A linked .quorva/ directory.
  fs::remove_all(env.cwd / ".quorva");
  // Here the binding file is real but its parent directory is a link. The path still leads
  // outside, and the check catches it.
  fs::create_directory_symlink(env.home / "outside", env.cwd / ".quorva");
  r = env.run({"app", "link", "id-1", "--pull"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("Error: .quorva/app.json leads outside the project directory\n"));
  EXPECT_EQ(testkit::readFile(env.home / "outside/app.json"), "precious");

  // The manifest itself a link: the binding is written, the manifest refused.
  fs::remove(env.cwd / ".quorva");
  // With .quorva gone, the binding is written as a real file. The manifest write is then refused
  // under a "write manifest" prefix. The status is 1, yet the binding stays.
  r = env.run({"app", "link", "id-1", "--pull"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("Error: write manifest: quorva.app.toml leads outside the project directory\n"));
  EXPECT_EQ(testkit::readFile(env.home / "outside/victim.toml"), "precious");
  EXPECT_EQ(binding(env.cwd)["app_id"], "id-1");

  // Deploy reads the manifest through its link, but never writes the binding through one.
  testkit::writeFile(env.home / "outside/victim.toml", "name = \"Loyalty 2\"\nhandle = \"loyalty\"\n");
  // Deploy reads the manifest through its link. The name "Loyalty 2" differs from the server, so
  // there is a change to push. The binding save then meets the linked .quorva.
  fs::remove_all(env.cwd / ".quorva");
  fs::create_directory_symlink(env.home / "outside", env.cwd / ".quorva");
  // --yes skips the confirmation. A refused binding save only prints a warning on stdout, and the
  // exit status stays 0.
  r = env.run({"app", "deploy", "--yes"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("! could not save app binding: .quorva/app.json leads outside the project directory\n"));
  EXPECT_EQ(testkit::readFile(env.home / "outside/app.json"), "precious");
}

// An empty distribution is shown as "private" in the plan. The secret is shown only in the reply
// to the create request, and later deploys have no such output.
TEST_F(AppCommands, DeployCreatesANewAppAndShowsTheSecretOnce) {
  // distribution is set to an empty string here. The request body checked below has no
  // distribution key, so an empty value is not sent when creating.
  writeManifest("distribution = \"\"\n[access]\nscopes = [\"read_orders\", \"write_webhooks\"]\n");
  env.stdinText = "y\n";
  auto r = env.run({"app", "deploy"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The app exists only after the create, so its server-assigned ID and credentials are read back
  // to build the expected output.
  ASSERT_EQ(platform.apps().size(), 1u);
  const auto created = platform.apps()[0];
  EXPECT_EQ(r.out,
            "\nCreating new app loyalty\n"
            "  name:         Loyalty\n"
            "  distribution: private\n"
            "  scopes:       read_orders, write_webhooks\n"
            "\n"
            "Create this app on Quorva? [Y/n]: "
            "✓ Deployed loyalty (id " + created.ID + ")\n"
            "\n! Save this client_secret — it won't be shown again:\n"
            "  client_id:     " + created.ClientID + "\n"
            "  client_secret: " + created.ClientSecret + "\n");
  // The create is the single write: one POST, holding name, handle and requested_scopes in that
  // order.
  ASSERT_EQ(writes().size(), 1u);
  EXPECT_EQ(writes()[0].body, R"({"name":"Loyalty","handle":"loyalty","requested_scopes":["read_orders","write_webhooks"]})");
  EXPECT_EQ(binding(env.cwd)["app_id"], created.ID);

  // The next deploy from here finds the app through the binding and has nothing to do.
  r = env.run({"app", "deploy"});
  // The second run finds the app by the saved binding. It sees no difference, so it asks nothing
  // and sends nothing.
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "✓ No changes to deploy — manifest matches server.\n");
  // A dry run with nothing to change prints the same line as a real run.
  r = env.run({"app", "deploy", "--dry-run"});
  EXPECT_EQ(r.out, "✓ No changes to deploy — manifest matches server.\n");
  EXPECT_EQ(writes().size(), 1u);
}

// The server holds a tagline, a redirect URL, a scope and a webhook that the manifest lacks. The
// diff shows each as removed, with "—" for an empty value and [] for an empty list, and "webhook
// -" for a dropped subscription. "yes" counts as consent.
TEST_F(AppCommands, DeployUpdatesWithADiffAndEmptiesWhatTheManifestRemoved) {
  auto app = platform.addApp({.Name = "Loyalty", .Handle = "loyalty", .Tagline = "Fast",
                              .RedirectURLs = {"https://r"}, .RequestedScopes = {"read_orders"},
                              .WebhookSubscriptions = {{"orders/create", "https://w"}}});
  writeManifest("description = \"New\"\n");
  env.stdinText = "yes\n";
  auto r = env.run({"app", "deploy"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "\nDiff for loyalty\n"
            "  tagline: Fast → —\n"
            "  description: — → New\n"
            "  scopes: [read_orders] → []\n"
            "  redirect_urls: [https://r] → []\n"
            "  webhook -: orders/create → https://w\n"
            "\n"
            "Push these changes? [Y/n]: "
            "✓ Deployed loyalty (id " + app.ID + ")\n");
  ASSERT_EQ(writes().size(), 1u);
  // The update goes to the app's own path, not to the collection path that create uses.
  EXPECT_EQ(writes()[0].path, "/api/developer/apps/" + app.ID);
  // Unlike the create body, the update sends empty strings and empty lists for removed fields,
  // which tells the server to clear them.
  EXPECT_EQ(writes()[0].body,
            R"({"name":"Loyalty","handle":"loyalty","tagline":"","description":"New","redirect_urls":[],)"
            R"("requested_scopes":[],"webhook_subscriptions":[]})");
  // What the diff promised is what the platform now holds.
  const auto stored = platform.app(app.ID);
  // The stored app matches the diff: the tagline and lists that the manifest dropped are now empty
  // on the server.
  EXPECT_EQ(stored->Tagline, "");
  EXPECT_TRUE(stored->RequestedScopes.empty());
  EXPECT_TRUE(stored->WebhookSubscriptions.empty());
  // A third run confirms that the server now matches the manifest.
  EXPECT_EQ(env.run({"app", "deploy"}).out, "✓ No changes to deploy — manifest matches server.\n");
}

TEST_F(AppCommands, DeployDryRunDeclineAndFailuresSendNothingOrNoBinding) {
  writeManifest();
  // Without --yes a dry run still prints the plan, then stops without a prompt and without a
  // request.
  auto r = env.run({"app", "deploy", "--dry-run"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "\nCreating new app loyalty\n  name:         Loyalty\n  distribution: private\n\n"
            "(dry run — nothing pushed)\n");

  // "n" cancels. The status stays 0, and no create is sent.
  env.stdinText = "n\n";
  r = env.run({"app", "deploy"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, testing::EndsWith("Create this app on Quorva? [Y/n]: Cancelled.\n"));
  EXPECT_THAT(writes(), IsEmpty());

  // The failed create has an HTML body. With no JSON error field, the raw body appears after the
  // status code.
  platform.injectFault("POST", "/api/developer/apps", {.status = 500, .body = "<html>oops</html>"});
  r = env.run({"app", "deploy", "-y"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("Error: deploy: API error (500): <html>oops</html>\n"));
  // The binding is written only after a successful create, so a failed one leaves no .quorva.
  EXPECT_FALSE(fs::exists(env.cwd / ".quorva"));

  env.cwd = env.dir.path();  // no manifest at or above
  // The search for a manifest walks up from the working directory. From the scratch root it finds
  // none.
  r = env.run({"app", "deploy"});
  EXPECT_THAT(r.err, HasSubstr("Error: no quorva.app.toml found in this directory or any parent (run `quorva app init`)\n"));
}

// Deploy searches upward from src/sub and finds the manifest two levels up. The webhook has a
// topic but no callback_url, and webhooks are numbered from 1 in the error.
TEST_F(AppCommands, DeployFromBelowUsesTheManifestDirectory) {
  writeManifest("[[webhooks]]\ntopic = \"t\"\n");
  fs::create_directories(env.cwd / "src/sub");
  const fs::path top = env.cwd;
  env.cwd = top / "src/sub";
  auto r = env.run({"app", "deploy", "-y"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("Error: webhook #1 is missing `topic` or `callback_url`\n"));

  env.cwd = top;
  writeManifest();
  // After the manifest at the top is rewritten without webhooks, deploy runs again from the same
  // subfolder.
  env.cwd = top / "src/sub";
  r = env.run({"app", "deploy", "-y"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The binding is saved next to the manifest it was found with, not in the working directory.
  EXPECT_EQ(binding(top)["handle"], "loyalty");
  EXPECT_FALSE(fs::exists(env.cwd / ".quorva"));

  // A binding below the manifest directory is not seen by deploy, but is by info.
  auto other = platform.addApp({.Name = "Other", .Handle = "other"});
  // Link writes its binding and a pulled manifest into the working directory, so src/sub now has
  // both.
  ASSERT_EQ(env.run({"app", "link", "other"}).status, 0);
  EXPECT_TRUE(fs::exists(env.cwd / "quorva.app.toml"));
  // With the subfolder's manifest removed, deploy's upward search reaches the top manifest again.
  // It then uses the top binding, whose app matches.
  fs::remove(env.cwd / "quorva.app.toml");
  r = env.run({"app", "deploy"});
  EXPECT_EQ(r.out, "✓ No changes to deploy — manifest matches server.\n");
  // Info looks for the binding from the working directory, so it finds the subfolder's binding to
  // "other".
  r = env.run({"app", "info"});
  EXPECT_THAT(r.out, HasSubstr("id               " + other.ID + "\n"));
}

TEST_F(AppCommands, DeployWithAStaleOrBrokenBinding) {
  auto app = platform.addApp({.Name = "Loyalty", .Handle = "loyalty"});
  writeManifest();
  // The binding names an app the platform does not have. Deploy warns with the platform's reason
  // and falls back to a lookup by the manifest's handle.
  testkit::writeFile(env.cwd / ".quorva/app.json", R"({"app_id": "gone"})");
  auto r = env.run({"app", "deploy", "-y"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "! Linked app gone not found (app not found) — looking up by handle…\n"
            "✓ No changes to deploy — manifest matches server.\n");

  // Unparseable JSON in the binding is dropped without a message, and the lookup by handle
  // follows.
  testkit::writeFile(env.cwd / ".quorva/app.json", "[1, 2");
  r = env.run({"app", "deploy", "-y"});
  EXPECT_EQ(r.out, "✓ No changes to deploy — manifest matches server.\n");

  // A binding that cannot be saved after a deploy is a warning, not a failure.
  writeManifest("tagline = \"New\"\n");
  fs::remove_all(env.cwd / ".quorva");
  // A plain file named .quorva makes it impossible to create the binding directory. The warning
  // carries the mkdir failure.
  testkit::writeFile(env.cwd / ".quorva", "");
  r = env.run({"app", "deploy", "-y"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("✓ Deployed loyalty (id " + app.ID + ")\n! could not save app binding: mkdir "));
  // The update itself went through even though the binding could not be saved.
  EXPECT_EQ(platform.app(app.ID)->Tagline, "New");
}

TEST_F(AppCommands, InfoShowsTheLinkedApp) {
  // Before any binding exists, info fails and names both ways to create one.
  auto r = env.run({"app", "info"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("Error: no app linked here (run `quorva app link` or `quorva app deploy`)\n"));

  // The app has a secret, several empty URL fields and one extension. The extension has five
  // values, and only three of them appear in the output below.
  auto app = platform.addApp({.ID = "app-1", .Name = "Loyalty", .Handle = "loyalty", .Status = "live",
                              .ClientID = "qci_1", .ClientSecret = "secret!",
                              .RequestedScopes = {"read_orders", "write_webhooks"},
                              .WebhookSubscriptions = {{"orders/create", "https://w"}},
                              .Extensions = {{"admin_link", "Link", "l", "https://t", ""}}});
  // The binding holds only an app_id, and that is all info needs. The binding sits one folder
  // above the working folder set next.
  testkit::writeFile(env.cwd / ".quorva/app.json", R"({"app_id": "app-1"})");
  fs::create_directories(env.cwd / "sub");
  env.cwd /= "sub";
  r = env.run({"app", "info"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Labels are padded to a fixed column. Empty fields still print their row with an empty value,
  // and the webhooks and extensions sections follow only because they have entries.
  EXPECT_EQ(r.out,
            "name             Loyalty\n"
            "handle           loyalty\n"
            "id               app-1\n"
            "status           live\n"
            "distribution     \n"
            "client_id        qci_1\n"
            "app_url          \n"
            "embedded_url     \n"
            "scopes           read_orders, write_webhooks\n"
            "redirect_urls    \n"
            "allowed_origins  \n"
            "\nwebhooks:\n  orders/create → https://w\n"
            "\nextensions:\n  admin_link Link https://t\n");
  // Info never prints the client secret, although the platform stores one for this app.
  EXPECT_THAT(r.out, testing::Not(HasSubstr("secret!")));
  (void)app;

  // Platform answers with null lists and missing fields print empty cells.
  platform.injectFault("GET", "/api/developer/apps/app-1",
                       {.status = 200, .body = R"({"app":{"id":"app-1","requested_scopes":null,"extensions":null}})",
                        .times = 1});
  // The fault applies to one request only. Null lists and missing fields print as empty rows, and
  // null or absent webhooks and extensions leave out both sections, so the output ends at
  // allowed_origins.
  r = env.run({"app", "info"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, StartsWith("name             \nhandle           \nid               app-1\n"));
  EXPECT_THAT(r.out, testing::EndsWith("allowed_origins  \n"));

  // No times limit is set, so this fault stays in place for the rest of the test.
  platform.injectFault("GET", "/api/developer/apps/app-1", {.status = 500, .body = R"({"error":"down"})"});
  r = env.run({"app", "info"});
  EXPECT_THAT(r.err, HasSubstr("Error: get app: down\n"));

  // The fault is still active, yet the error is "no app linked here". So an unreadable binding is
  // rejected before any request to the platform.
  testkit::writeFile(env.cwd / ".quorva/app.json", "{broken");
  r = env.run({"app", "info"});
  EXPECT_THAT(r.err, HasSubstr("Error: no app linked here"));
}

}  // namespace
}  // namespace quorva::cmd
