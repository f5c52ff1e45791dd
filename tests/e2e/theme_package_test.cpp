// `theme package` as a user runs it: the built binary, a cleared environment,
// and the archive read back by unzip.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>

#include "e2e_fixture.h"

namespace quorva {
namespace {

using ::testing::HasSubstr;
using namespace quorva::testkit;

std::string run(const std::string& command) {
  std::string out;
  FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  char buf[4096];
  std::size_t n;
  while (p != nullptr && (n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  if (p != nullptr && ::pclose(p) != 0) out += "\n(exit status not 0)";
  return out;
}

// The clean theme, named, with a file of each kind the packager must leave out.
void writePackagedTheme(const fs::path& dir) {
  writeCleanTheme(dir);
  writeFile(dir / "theme.json", R"({"name": "Lantern Grove", "version": "2.1.0"})");
  writeFile(dir / "assets/logo.PNG", std::string(5000, '\x89'));
  writeFile(dir / "LICENSE", "MIT");
  writeFile(dir / "node_modules/x/index.js", "module.exports = 1");
}

// Runs in the scratch directory itself; the platform is never started.
class ThemePackageBinary : public BinaryTest {};

TEST_F(ThemePackageBinary, PacksACleanThemeIntoAnArchiveUnzipAccepts) {
  writePackagedTheme(dir / "themes/lantern");

  RunResult r = quorvaIn(dir.path(), {"theme", "package", "--path", "themes/lantern"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr("  ✓ 0 errors, 0 warnings\n\n  Packaging lantern...\n  ✓ 13 files, "));
  EXPECT_THAT(r.out, HasSubstr("  ✓ Created: lantern-grove-2.1.0.zip\n"));

  const std::string archive = (dir / "lantern-grove-2.1.0.zip").string();
  EXPECT_EQ(run("unzip -tq '" + archive + "'"), "No errors detected in compressed data of " + archive + ".\n");
  const std::string names = run("unzip -Z1 '" + archive + "'");
  EXPECT_THAT(names, HasSubstr("assets/logo.PNG\n"));
  EXPECT_THAT(names, ::testing::Not(HasSubstr("LICENSE")));
  EXPECT_THAT(names, ::testing::Not(HasSubstr("node_modules")));
}

TEST_F(ThemePackageBinary, ThemeWithErrorsExitsOneAndWritesNothing) {
  writePackagedTheme(dir.path());
  writeFile(dir / "assets/app.js", "const cfg = { api_key: 'abcdefghijklmnopqrstuvwx' };\n");

  RunResult r = quorvaIn(dir.path(), {"theme", "package"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "");
  EXPECT_THAT(r.out, HasSubstr("  ✗ Possible hardcoded API key or secret detected (assets/app.js)\n"));
  EXPECT_THAT(r.out, HasSubstr("\n  ✗ 1 errors found. Fix them before packaging.\n\n"));
  EXPECT_FALSE(fs::exists(dir / "lantern-grove-2.1.0.zip"));
}

// The starter theme's own .quorvaignore names ".vscode/", which ignored
// nothing, so editor settings went into every marketplace archive.
TEST_F(ThemePackageBinary, TheStarterThemesIgnoreFileKeepsEditorSettingsOut) {
  // Nothing listens there: init falls back to the built-in starter theme.
  RunResult init = quorvaIn(dir.path(), {"theme", "init", "shop"}, {{"QUORVA_API_URL", "http://127.0.0.1:1"}});
  ASSERT_EQ(init.status, 0) << init.out << init.err;
  writeFile(dir / "shop/.vscode/settings.json", R"({"editor.tabSize": 2})");
  writeFile(dir / "shop/.idea/workspace.json", "{}");
  writeFile(dir / "shop/sections/.vscode.liquid", "kept: a file, not the directory");

  RunResult r = quorvaIn(dir.path(), {"theme", "package", "--path", "shop", "--output", "shop.zip"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string names = run("unzip -Z1 '" + (dir / "shop.zip").string() + "'");
  EXPECT_THAT(names, HasSubstr("layout/theme.liquid\n"));
  EXPECT_THAT(names, HasSubstr("sections/.vscode.liquid\n"));
  EXPECT_THAT(names, ::testing::Not(HasSubstr("settings.json")));
  EXPECT_THAT(names, ::testing::Not(HasSubstr("workspace.json")));
}

}  // namespace
}  // namespace quorva
