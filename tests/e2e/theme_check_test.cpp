// `theme check` as a user and a script run it: the built binary, a cleared
// environment, and the JSON report read by a real JSON parser.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>

#include "e2e_fixture.h"

namespace quorva {
namespace {

using ::testing::HasSubstr;
using namespace quorva::testkit;

// Output and exit status of a shell command.
std::pair<std::string, int> shell(const std::string& command) {
  std::string out;
  FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  if (p == nullptr) return {"popen failed", -1};
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int status = ::pclose(p);
  return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// What python3's json module makes of `text`: a summary line, or its error.
std::string readByPython(const TempDir& dir, const std::string& text) {
  const fs::path file = dir / "report.json";
  writeFile(file, text);
  return shell("python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); "
               "print(sorted(d), d[\"results\"] if d[\"results\"] is None else len(d[\"results\"]), "
               "d[\"errors\"], d[\"warnings\"], d[\"info\"])' '" +
               file.string() + "'")
      .first;
}

void writeTheme(const fs::path& dir) {
  writeCleanTheme(dir);
  writeFile(dir / "theme.json", R"({"name": "Lantern Grove", "version": "2.1.0"})");
}

// Runs in the scratch directory itself; the platform is never started.
class ThemeCheckBinary : public BinaryTest {
 protected:
  RunResult check(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"theme", "check"};
    all.insert(all.end(), args.begin(), args.end());
    return quorvaIn(dir.path(), all);
  }
};

TEST_F(ThemeCheckBinary, CleanThemeJSONIsReadableAndExitsZero) {
  writeTheme(dir / "themes/lantern");
  const RunResult r = check({"--path", "themes/lantern", "--json"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_THAT(r.out, HasSubstr("\"results\": null,"));
  EXPECT_EQ(readByPython(dir, r.out), "['errors', 'info', 'results', 'total_size_bytes', 'warnings'] None 0 0 0\n");
}

TEST_F(ThemeCheckBinary, FindingsWithAwkwardTextStayValidJSON) {
  writeTheme(dir / "t");
  // Names and messages with quotes, backslashes, markup and invalid UTF-8 must all survive as JSON.
  writeFile(dir / "t/sections/a \"quoted\" \\ <name>.liquid", "{% if");
  writeFile(dir / "t/sections/bad-\xff.liquid", "%}");
  writeFile(dir / "t/templates/broken.json", "{\"a\": \"\xfe\"}");
  writeFile(dir / "t/theme.json", "null");
  const RunResult r = check({"--path", "t", "--json"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(readByPython(dir, r.out), "['errors', 'info', 'results', 'total_size_bytes', 'warnings'] 5 1 4 0\n");
}

TEST_F(ThemeCheckBinary, ExitStatusFollowsTheReport) {
  writeTheme(dir / "t");
  fs::remove(dir / "t/locales/en.json");
  RunResult r = check({"--path", "t"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("  ⚠ Recommended file missing: locales/en.json (locales/en.json)\n"));
  EXPECT_THAT(r.out, HasSubstr("  Result: 0 errors, 1 warnings — ready to submit ✓\n\n"));

  r = check({"--path", "t", "--fail-on-warning"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "");

  r = check({"--path", "missing"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "");
  EXPECT_THAT(r.out, HasSubstr("  Result: 3 errors, 9 warnings\n"));
}

TEST_F(ThemeCheckBinary, PositionalArgumentsAreNotTheDirectory) {
  writeTheme(dir.path());
  const RunResult r = check({"--json", "elsewhere"});
  // Whatever the command tree says about an extra argument, it never checks "elsewhere".
  EXPECT_THAT(r.out, ::testing::Not(HasSubstr("Required file missing")));
}

}  // namespace
}  // namespace quorva
