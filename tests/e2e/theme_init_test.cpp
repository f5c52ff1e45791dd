// theme init run as a user runs it: the built binary, a cleared environment,
// a temporary HOME and QUORVA_API_URL pointing at the fake platform. What it
// writes is then read by the tools a developer would use on it: python3's json
// module and quorva's own theme check.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "e2e_fixture.h"
#include "starter/zip_builder.h"

namespace quorva {
namespace {

namespace fs = std::filesystem;
using quorva::test::buildZip;
using quorva::test::zipFile;
using ::testing::HasSubstr;

class ThemeInitE2ETest : public testkit::BinaryTest {
 protected:
  void SetUp() override { platform.start(); }
};

// Parses every .json file below `root` with python3's json module; returns
// its report ("<n> ok" or the failing file and error) and exit status.
std::pair<std::string, int> pythonJsonCheck(const fs::path& root, const fs::path& scratch) {
  const fs::path script = scratch / "check_json.py";
  testkit::writeFile(script,
                     "import json, pathlib, sys\n"
                     "n = 0\n"
                     "for p in sorted(pathlib.Path(sys.argv[1]).rglob('*.json')):\n"
                     "    try:\n"
                     "        json.loads(p.read_text(encoding='utf-8'))\n"
                     "    except Exception as e:\n"
                     "        print(p, e)\n"
                     "        sys.exit(1)\n"
                     "    n += 1\n"
                     "print(n, 'ok')\n");
  const std::string command = "python3 '" + script.string() + "' '" + root.string() + "' 2>&1 </dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return {"popen failed", -1};
  std::string output;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  const int status = ::pclose(pipe);
  return {output, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// The next steps' cd line, run by a shell from the same directory, reaches the
// theme: an absolute name is the directory itself, quoted where a shell needs it.
TEST_F(ThemeInitE2ETest, TheNextStepsCdReachesAnAbsoluteTheme) {
  platform.setSkeleton(buildZip({zipFile("layout/theme.liquid", "x")}));
  const fs::path target = dir / "my themes/shop's";
  const auto init = quorva({"theme", "init", target.string()});
  ASSERT_EQ(init.status, 0) << init.err;
  ASSERT_TRUE(fs::is_regular_file(target / "layout/theme.liquid"));
  const auto cdAt = init.out.find("    cd ");
  ASSERT_NE(cdAt, std::string::npos) << init.out;
  const std::string cdLine = init.out.substr(cdAt + 4, init.out.find('\n', cdAt) - cdAt - 4);
  const std::string script = cdLine + " && pwd";
  const auto shell = testkit::runProgram("/bin/sh", {"-c", script}, env(), work());
  EXPECT_EQ(shell.status, 0) << cdLine << shell.err;
  EXPECT_EQ(shell.out, target.string() + "\n") << cdLine;
}

TEST_F(ThemeInitE2ETest, BuiltInFallbackIsAValidThemeThatPassesThemeCheck) {
  platform.injectFault("GET", "/api/marketplace/themes/skeleton", {.status = 500, .body = "{\"error\":\"boom\"}"});

  const auto init = quorva({"theme", "init", "studio"});

  ASSERT_EQ(init.status, 0) << init.err;
  EXPECT_EQ(init.out, "Downloading Wren theme from " + platform.url() +
                          "...\n"
                          "⚠  API download failed: server returned 500\n"
                          "  Falling back to built-in scaffold...\n"
                          "✓ Theme scaffolded: studio/ (40 files)\n"
                          "\n"
                          "  Next steps:\n"
                          "    cd studio\n"
                          "    quorva auth login\n"
                          "    quorva theme dev --store=your-store\n");

  const auto [report, status] = pythonJsonCheck(work() / "studio", dir.path());
  EXPECT_EQ(status, 0) << report;
  EXPECT_EQ(report, "12 ok\n");  // theme.json, eight page layouts, two settings files, en.json

  const auto check = quorva({"theme", "check", "--path", "studio", "--json", "--fail-on-warning"});
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  EXPECT_THAT(check.out, HasSubstr("\"results\": null"));
}

// theme.json was rewritten in place: a full disk left it empty while init said ✓.
TEST_F(ThemeInitE2ETest, ANameThatCannotBeWrittenKeepsTheArchivesManifestAndSaysSo) {
  const std::string manifest = R"({"name":"Wren","version":"1.0.0","tags":["a","b","c","d","e","f","g","h","i"]})";
  platform.setSkeleton(buildZip({zipFile("layout/theme.liquid", "<html></html>"), zipFile("theme.json", manifest)}));
  // Room for every archive file, not for the re-indented theme.json.
  const auto init =
      quorvaIn(work(), {"theme", "init", "shop"}, {}, testkit::RunOptions{.fileSizeLimit = manifest.size() + 10});
  EXPECT_EQ(init.status, 0) << init.out << init.err;
  EXPECT_THAT(init.out, HasSubstr("⚠  could not name the theme in theme.json ("));
  EXPECT_THAT(init.out, HasSubstr("file too large); it keeps the archive's name\n"));
  EXPECT_EQ(testkit::readFile(work() / "shop/theme.json"), manifest);
  EXPECT_EQ(testkit::readFile(work() / "shop/layout/theme.liquid"), "<html></html>");
}

// The starter theme lives in the tree as a theme: it must stay one, and init
// must write its files as they are there, with only the name filled in.
TEST_F(ThemeInitE2ETest, TheStarterThemeFolderPassesThemeCheckAndIsWhatInitWrites) {
  const fs::path folder = QUORVA_STARTER_THEME_DIR;
  const auto check = quorva({"theme", "check", "--path", folder.string(), "--json", "--fail-on-warning"});
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  EXPECT_THAT(check.out, HasSubstr("\"results\": null"));

  platform.injectFault("GET", "/api/marketplace/themes/skeleton", {.status = 500});
  ASSERT_EQ(quorva({"theme", "init", "studio"}).status, 0);
  const std::map<std::string, std::string> named = {
      {"assets/css/theme.css", "/* studio — Quorva Theme */"}, {"assets/js/theme.js", "// studio — Quorva Theme"}};
  std::size_t compared = 0;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    const std::string rel = fs::relative(entry.path(), folder).generic_string();
    if (rel == "theme.json") continue;  // written from the name; its bytes are pinned by the unit tests
    SCOPED_TRACE(rel);
    std::string want = testkit::readFile(entry.path());
    if (auto it = named.find(rel); it != named.end()) want = it->second + want.substr(want.find('\n'));
    EXPECT_EQ(testkit::readFile(work() / "studio" / rel), want);
    ++compared;
  }
  EXPECT_EQ(compared, 39u);
}

TEST_F(ThemeInitE2ETest, DownloadedStarterIsUnpackedAndRenamed) {
  platform.setSkeleton(buildZip({zipFile("layout/theme.liquid", "{{ content_for_layout }}"),
                                 zipFile("theme.json", R"({"name": "Wren", "version": "1.2.0"})")}));

  const auto init = quorva({"theme", "init"});

  ASSERT_EQ(init.status, 0) << init.err;
  EXPECT_THAT(init.out, HasSubstr("✓ Theme scaffolded: my-theme/ (2 files)\n"));
  EXPECT_EQ(testkit::readFile(work() / "my-theme/theme.json"),
            "{\n  \"name\": \"my-theme\",\n  \"version\": \"1.2.0\"\n}");
  EXPECT_TRUE(fs::is_regular_file(work() / "my-theme/quorva.toml"));

  const auto again = quorva({"theme", "init"});
  EXPECT_EQ(again.status, 1);
  EXPECT_THAT(again.err, HasSubstr("directory \"my-theme\" already exists"));
}

TEST_F(ThemeInitE2ETest, HostileArchiveIsRefusedAndNothingLandsOutsideTheTarget) {
  platform.setSkeleton(buildZip({zipFile("layout/theme.liquid", "ok"), zipFile("../outside.txt", "pwned"),
                                 zipFile("../../home/.bashrc", "pwned")}));

  const auto init = quorva({"theme", "init", "safe"});

  ASSERT_EQ(init.status, 0) << init.err;
  EXPECT_THAT(init.out, HasSubstr("⚠  API download failed: invalid zip: unsafe entry name \"../outside.txt\""));
  EXPECT_THAT(init.out, HasSubstr("✓ Theme scaffolded: safe/ (40 files)\n"));
  EXPECT_FALSE(fs::exists(work() / "outside.txt"));
  EXPECT_FALSE(fs::exists(home() / ".bashrc"));
  EXPECT_NE(testkit::readFile(work() / "safe/layout/theme.liquid"), "ok");
}

}  // namespace
}  // namespace quorva
