// `theme check --format sarif` as a CI job runs it: the built binary, and the
// log read by a JSON-schema validator and by Python, not by our own code.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "e2e_fixture.h"

namespace quorva {
namespace {

using ::testing::HasSubstr;
using namespace quorva::testkit;

// Validates the log at argv[2] against the schema at argv[1], then prints one
// line per result: rule id, level, location and region, or the first fault.
constexpr const char* kReadSARIF = R"(
import json, sys, urllib.parse
import jsonschema
schema = json.load(open(sys.argv[1]))
log = json.load(open(sys.argv[2]))
jsonschema.validators.validator_for(schema)(schema, format_checker=jsonschema.FormatChecker()).validate(log)
run = log["runs"][0]
ids = [r["id"] for r in run["tool"]["driver"]["rules"]]
assert len(ids) == len(set(ids)), "duplicate rule ids"
for r in run["results"]:
    assert r["ruleId"] in ids, r["ruleId"]
    assert ids[r["ruleIndex"]] == r["ruleId"]
    where = "-"
    for loc in r.get("locations", []):
        p = loc["physicalLocation"]
        uri = p["artifactLocation"]["uri"]
        parts = urllib.parse.urlsplit(uri)
        assert not parts.scheme and not parts.netloc, uri
        where = urllib.parse.unquote(uri)
        if "region" in p:
            where += ":%d:%d" % (p["region"]["startLine"], p["region"].get("startColumn", 0))
    print(r["ruleId"], r["level"], where)
)";

// The built binary's SARIF log is judged only through the Python script, so any check here is what
// an outside schema validator and reader accept.
class ThemeCheckSARIF : public BinaryTest {
 protected:
  // The theme path is relative to the scratch directory the binary runs in, and extra flags follow
  // `--path` in the order given.
  RunResult check(const std::string& theme, const std::vector<std::string>& flags) {
    std::vector<std::string> args = {"theme", "check", "--path", theme};
    args.insert(args.end(), flags.begin(), flags.end());
    return quorvaIn(dir.path(), args);
  }

  // The results as kReadSARIF lists them, or what it refused.
  std::string readSARIF(const std::string& log) {
    const fs::path file = dir / "log.sarif";
    writeFile(file, log);
    // Schema first, log second, matching the script's argv[1] and argv[2]; a nonzero exit means
    // the schema or an assert refused the log, and the prefixed error makes any expected-lines
    // comparison fail visibly.
    const RunResult py = runPython(kReadSARIF, {QUORVA_SARIF_SCHEMA, file.string()});
    return py.status == 0 ? py.out : "python failed: " + py.err;
  }
};

TEST_F(ThemeCheckSARIF, EveryKindOfFindingIsAnnotatedWhereItIs) {
  const fs::path t = dir / "t";
  // The listed files are left out, which is what the required-file and recommended-file findings
  // below expect.
  writeCleanTheme(t, {"templates/index.liquid", "locales/en.json"});
  // Sizes are all that is read of these, so sparse files will do.
  fs::create_directories(t / "assets");
  writeFile(t / "assets/hero.png", "");
  // The 3 MiB image should draw image-size; theme-size has no location, so the script prints "-"
  // for it.
  fs::resize_file(t / "assets/hero.png", 3 * 1024 * 1024);
  writeFile(t / "assets/display.woff2", "");
  fs::resize_file(t / "assets/display.woff2", 11 * 1024 * 1024);
  writeFile(t / "sections/promo banner.liquid",
            "<div>\n  <p>café</p><script src=\"https://cdnjs.cloudflare.com/ajax/libs/jquery/3.7.1/jquery.min.js\">\n");
  writeFile(t / "assets/app.js", "// settings\n\n  const api_key = \"0123456789abcdef0123\";\n");
  writeFile(t / "snippets/card.liquid", "{% if a %}x{% endif %}\n\n{% for p in list\n");
  writeFile(t / "locales/fr.json", "{\n  \"a\": 1,\n  \"b\" 2\n}\n");
  // An empty object is expected to draw both the name and version warnings, neither with a region.
  writeFile(t / "theme.json", "{}");

  const RunResult r = check("t", {"--format", "sarif"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "");
  const std::string got = readSARIF(r.out);
  for (const char* want : {
           "required-file error templates/index.liquid\n",
           "recommended-file warning locales/en.json\n",
           "image-size error assets/hero.png\n",
           "theme-size error -\n",
           "external-cdn error sections/promo banner.liquid:2:27\n",
           "hardcoded-secret error assets/app.js:3:9\n",
           "liquid-tag-balance warning snippets/card.liquid:3:1\n",
           "json-syntax error locales/fr.json:3:7\n",
           "manifest-name warning theme.json\n",
           "manifest-version warning theme.json\n",
       }) {
    EXPECT_THAT(got, HasSubstr(want));
  }
  // Ten lines means exactly the ten findings above, with no extras.
  EXPECT_EQ(std::count(got.begin(), got.end(), '\n'), 10) << got;

  // Positions are for the log only: the other forms read as they always have.
  const RunResult json = check("t", {"--json"});
  EXPECT_EQ(json.status, 1);
  EXPECT_THAT(json.out, ::testing::Not(HasSubstr("\"line\"")));
  EXPECT_EQ(check("t", {"--format", "json"}).out, json.out);
  EXPECT_EQ(check("t", {"--format", "text"}).out, check("t", {}).out);
}

TEST_F(ThemeCheckSARIF, TheManifestRulesAndACleanTheme) {
  writeCleanTheme(dir / "none", {"theme.json"});
  writeCleanTheme(dir / "array");
  writeFile(dir / "array/theme.json", "[1]");
  writeCleanTheme(dir / "clean");
  // A missing manifest warns, a manifest that is a JSON array is an error, and a clean theme's log
  // validates with no results, so the script prints nothing.
  const struct {
    std::string theme, want;
  } cases[] = {
      {"none", "manifest-missing warning theme.json\n"},
      {"array", "manifest-invalid error theme.json\n"},
      {"clean", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.theme);
    const RunResult r = check(c.theme, {"--format", "sarif"});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(readSARIF(r.out), c.want);
  }
}

TEST_F(ThemeCheckSARIF, ExitStatusIsTheSameInEveryFormat) {
  // Removing the locale file leaves only a warning; removing the layout is an error.
  writeCleanTheme(dir / "warned", {"locales/en.json"});
  writeCleanTheme(dir / "failed", {"layout/theme.liquid"});
  const struct {
    std::string theme;
    std::vector<std::string> flags;
    int want;
  } cases[] = {
      {"warned", {}, 0},
      {"warned", {"--fail-on-warning"}, 1},
      {"failed", {}, 1},
  };
  // Each case runs in every format, so warnings exit 0 unless `--fail-on-warning`, and an error
  // exits 1, whatever the format.
  for (const auto& c : cases) {
    for (const char* format : {"text", "json", "sarif"}) {
      SCOPED_TRACE(c.theme + " " + format + (c.flags.empty() ? "" : " " + c.flags[0]));
      std::vector<std::string> flags = c.flags;
      flags.insert(flags.end(), {"--format", format});
      EXPECT_EQ(check(c.theme, flags).status, c.want);
    }
  }
}

TEST_F(ThemeCheckSARIF, AFormatItCannotWriteIsRefusedBeforeChecking) {
  writeCleanTheme(dir / "t");
  const struct {
    std::vector<std::string> flags;
    std::string message;
  } cases[] = {
      {{"--format", "xml"}, "Error: invalid --format \"xml\": use text, json or sarif\n"},
      {{"--format", "SARIF"}, "Error: invalid --format \"SARIF\": use text, json or sarif\n"},
      {{"--json", "--format", "sarif"}, "Error: --json and --format sarif cannot be used together\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // Each refusal goes to stderr with empty stdout and status 1; StartsWith leaves room for text
    // after the message, and "SARIF" shows the format name is case-sensitive.
    const RunResult r = check("t", c.flags);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(r.err, ::testing::StartsWith(c.message));
  }
}

}  // namespace
}  // namespace quorva
