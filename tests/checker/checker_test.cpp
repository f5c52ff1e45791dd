/*
 * Runs Check over throwaway theme directories and compares its report, as severity, message and
 * file, with the exact findings expected, so both content and order are fixed. Missing-file
 * findings come first, per-file findings follow in sorted path order, and the manifest's come
 * last. A helper builds a clean theme with nothing to report; each test then adds, removes or
 * blocks files, and sparse files give sizes up to gigabytes without using disk. Links, FIFOs,
 * unreadable entries and huge files show what Check declines to read. formatSize and reportJSON
 * are tested on their own at the end.
 */
#include "checker/checker.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "support/scratch.h"

namespace quorva::checker {
namespace {

namespace fs = std::filesystem;
using test::ScratchDir;
using test::writeFile;

constexpr std::uint64_t kMiB = 1024 * 1024;

// A finding as the tests spell it.
struct Finding {
  // A comparable triple lets a whole report be checked with one EXPECT_EQ, and the operator<<
  // below lets gtest print the findings that differ.
  std::string severity, message, file;
  bool operator==(const Finding&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Finding& f) {
  return os << "{" << f.severity << ", \"" << f.message << "\", " << f.file << "}";
}

std::vector<Finding> findings(const Report& report) {
  std::vector<Finding> out;
  for (const auto& r : report.Results) {
    EXPECT_EQ(r.Line, 0);
    out.push_back({r.Severity, r.Message, r.File});
  }
  return out;
}

// A failed Check is recorded as a test failure and replaced by an empty report, so the caller's
// comparisons still run.
Report check(const fs::path& dir) {
  auto report = Check(dir);
  EXPECT_TRUE(report.has_value());
  return report.value_or(Report{});
}

// A file of `size` bytes that takes no disk space; only its size is ever looked at.
void sparseFile(const fs::path& path, std::uint64_t size) {
  // ftruncate sets the length without writing data; an ASSERT failing in this void helper only
  // returns from the helper.
  fs::create_directories(path.parent_path());
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
  ::close(fd);
}

// Every required and recommended file, a complete theme.json, nothing to report.
void writeCleanTheme(const fs::path& dir) {
  writeFile(dir / "layout/theme.liquid", "<html>{% section 'header' %}{{ content_for_layout }}</html>\n");
  writeFile(dir / "templates/index.liquid", "{%- if true -%}home{%- endif -%}\n");
  writeFile(dir / "config/settings_schema.json", "[{\"name\": \"theme_info\"}]\n");
  for (const char* t : {"product", "collection", "cart", "404", "search"}) {
    writeFile(dir / (std::string("templates/") + t + ".liquid"), "{{ page_title }}\n");
  }
  writeFile(dir / "sections/header.liquid", "{% if shop %}<header></header>{% endif %}\n");
  writeFile(dir / "sections/footer.liquid", "<footer></footer>\n");
  writeFile(dir / "locales/en.json", "{\"general\": {\"title\": \"Shop\"}}\n");
  writeFile(dir / "theme.json", "{\"name\": \"Clean\", \"version\": \"1.0.0\"}\n");
  writeFile(dir / "assets/theme.css",
            "@import url('https://fonts.googleapis.com/css2?family=Inter');\nbody{margin:0}\n");
}

std::vector<Finding> missingEverything() {
  // Three required files as errors, then eight recommended files as warnings, in the order Check
  // reports them.
  std::vector<Finding> want;
  for (const char* p : {"layout/theme.liquid", "templates/index.liquid", "config/settings_schema.json"}) {
    want.push_back({"error", std::string("Required file missing: ") + p, p});
  }
  for (const char* p : {"templates/product.liquid", "templates/collection.liquid", "templates/cart.liquid",
                        "templates/404.liquid", "templates/search.liquid", "sections/header.liquid",
                        "sections/footer.liquid", "locales/en.json"}) {
    want.push_back({"warning", std::string("Recommended file missing: ") + p, p});
  }
  return want;
}

// Expected whenever theme.json is absent.
const Finding kNoManifest{"warning", "theme.json manifest missing — recommended for marketplace submission",
                          "theme.json"};

TEST(Check, CleanThemeHasNoFinding) {
  ScratchDir dir;
  writeCleanTheme(dir.path());
  const Report report = check(dir.path());
  EXPECT_EQ(findings(report), std::vector<Finding>{});
  // The size is positive because the clean theme's files are counted.
  EXPECT_EQ(report.Errors + report.Warnings + report.Info, 0);
  EXPECT_GT(report.Size, 0);

  const auto doc = nlohmann::json::parse(reportJSON(report));
  // With no findings, results is null, not an empty array.
  EXPECT_TRUE(doc["results"].is_null());
  EXPECT_EQ(doc["total_size_bytes"], report.Size);
}

TEST(Check, MissingDirectoryIsAnEmptyTheme) {
  ScratchDir dir;
  // A path that does not exist and an empty directory give the same report: 3 errors, 9 warnings
  // (8 recommended files plus the manifest) and size 0.
  for (const fs::path& p : {dir / "does-not-exist", dir.path()}) {
    SCOPED_TRACE(p.string());
    const Report report = check(p);
    auto want = missingEverything();
    want.push_back(kNoManifest);
    EXPECT_EQ(findings(report), want);
    EXPECT_EQ(report.Errors, 3);
    EXPECT_EQ(report.Warnings, 9);
    EXPECT_EQ(report.Size, 0);
  }
}

TEST(Check, FindingsFollowCheckOrderAndWalkOrder) {
  ScratchDir dir;
  writeFile(dir / "theme.json", "{\"name\": \"x\"}");
  writeFile(dir / "templates/index.liquid", "{%if x %}");
  writeFile(dir / "assets/b.js", "fetch('https://a.cdnjs.cloudflare.com/x.js', {api_key: 'abcdefghijklmnopqr'})");
  writeFile(dir / "assets/a.json", "{");
  writeFile(dir / "assets/Z.liquid", "{% if");  // "Z" sorts before "a"
  writeFile(dir / "assets/sub/c.css", "a{}");
  // sub.css sorts before the sub directory's files because '.' comes before '/', so its finding
  // follows b.js's.
  writeFile(dir / "assets/sub.css", "@import 'https://x.unpkg.com/y.css';");
  const Report report = check(dir.path());

  // Missing-file findings lead; theme.json exists, so there is no missing-manifest warning, only
  // the missing version at the end.
  std::vector<Finding> want = missingEverything();
  want.erase(want.begin() + 1);  // templates/index.liquid exists
  // In these cases "{%" counts as an open only when a space or '-' follows: "{% if" is one open
  // with no close, while "{%if x %}" counts as no open and one close.
  want.push_back({"warning", "Possible unclosed Liquid tag (found 1 opens, 0 closes)", "assets/Z.liquid"});
  want.push_back({"error", "Invalid JSON: unexpected end of JSON input", "assets/a.json"});
  // One file can draw two errors; the CDN link comes before the secret.
  want.push_back({"error", "External CDN link found — all assets must be self-contained", "assets/b.js"});
  want.push_back({"error", "Possible hardcoded API key or secret detected", "assets/b.js"});
  want.push_back({"error", "External CDN link found — all assets must be self-contained", "assets/sub.css"});
  want.push_back({"warning", "Possible unclosed Liquid tag (found 0 opens, 1 closes)", "templates/index.liquid"});
  want.push_back({"warning", "theme.json missing \"version\" field", "theme.json"});
  EXPECT_EQ(findings(report), want);
  // Two required files missing plus four per-file errors, and eight recommended files missing plus
  // three per-file warnings.
  EXPECT_EQ(report.Errors, 2 + 4);
  EXPECT_EQ(report.Warnings, 8 + 3);
}

TEST(Check, ImageSizeLimitIsStrict) {
  ScratchDir dir;
  writeCleanTheme(dir.path());
  // Exactly 2 MiB passes and one byte more fails; the extension is matched without case, svg is
  // outside the rule, and 2 MiB + 1 prints as 2.0 MB.
  sparseFile(dir / "assets/exact.png", 2 * kMiB);
  sparseFile(dir / "assets/Logo.PNG", 2 * kMiB + 1);
  sparseFile(dir / "assets/huge.svg", 5 * kMiB);  // not an image for this rule
  const Report report = check(dir.path());
  EXPECT_EQ(findings(report), (std::vector<Finding>{
                                  {"error", "Image exceeds 2MB limit (2.0 MB)", "assets/Logo.PNG"},
                              }));
}

TEST(Check, TotalSizeLimitIsStrict) {
  ScratchDir dir;
  writeCleanTheme(dir.path());
  fs::remove(dir / "locales/en.json");
  fs::remove(dir / "theme.json");
  // With en.json and theme.json removed, their two warnings bracket the size error, which shows
  // where that error falls.
  const std::int64_t base = check(dir.path()).Size;
  // The filler brings the total to exactly kMaxThemeBytes.
  const auto fill = static_cast<std::uint64_t>(kMaxThemeBytes - base);
  const std::vector<Finding> always{
      {"warning", "Recommended file missing: locales/en.json", "locales/en.json"},
      kNoManifest,
  };

  sparseFile(dir / "assets/font.woff2", fill);
  Report report = check(dir.path());
  // At exactly the limit there is no size error.
  EXPECT_EQ(report.Size, kMaxThemeBytes);
  EXPECT_EQ(findings(report), always);

  // One byte over trips the error, which has an empty file and sits after the missing-file warning
  // and before the manifest warning.
  sparseFile(dir / "assets/font.woff2", fill + 1);
  report = check(dir.path());
  EXPECT_EQ(report.Size, kMaxThemeBytes + 1);
  EXPECT_EQ(findings(report), (std::vector<Finding>{
                                  always[0],
                                  {"error", "Theme total size 10.0 MB exceeds 10MB limit", ""},
                                  always[1],
                              }));
}

TEST(Check, OnlyThemeFilesOutsideSkippedDirectoriesCount) {
  ScratchDir dir;
  writeCleanTheme(dir.path());
  const std::int64_t base = check(dir.path()).Size;
  const std::string secret = "password=" + std::string(20, 'x');
  // The skipped directory names are skipped at any depth, under sections and below an ordinary
  // directory alike.
  for (const char* p : {"node_modules/lib/a.js", ".git/hooks/b.js", "sections/.quorva/c.js", "a/node_modules/d.css"}) {
    writeFile(dir / p, secret);
  }
  // Markdown, text and extension-less files are not theme files, so they are neither scanned nor
  // counted.
  writeFile(dir / "README.md", secret);
  writeFile(dir / "notes.txt", secret);
  writeFile(dir / "noext", secret);
  // The ignore file is for sync and packaging; the marketplace sees everything.
  writeFile(dir / ".quorvaignore", "drafts\n");
  // drafts is still checked despite being listed in the ignore file.
  writeFile(dir / "drafts/x.js", secret);
  // The Liquid check matches the extension without case; "{% if %}" and "{% endif" make two opens
  // and one close.
  writeFile(dir / "assets/Main.Liquid", "{% if %}{% endif");
  // Only directories named node_modules are skipped; this empty file is a counted theme file.
  writeFile(dir / "node_modules.js", "");

  const Report report = check(dir.path());
  EXPECT_EQ(findings(report), (std::vector<Finding>{
                                  {"warning", "Possible unclosed Liquid tag (found 2 opens, 1 closes)",
                                   "assets/Main.Liquid"},
                                  {"error", "Possible hardcoded API key or secret detected", "drafts/x.js"},
                              }));
  // The size grows by drafts/x.js's 29 bytes and Main.Liquid's 16; the other added files are not
  // counted.
  EXPECT_EQ(report.Size, base + static_cast<std::int64_t>(secret.size()) + 16);
}

TEST(Check, ManifestShapes) {
  struct Case {
    std::string name;
    std::string content;
    std::vector<Finding> want;
  };
  const Finding notJSON{"error", "theme.json is not valid JSON", "theme.json"};
  const Finding noName{"warning", "theme.json missing \"name\" field", "theme.json"};
  const Finding noVersion{"warning", "theme.json missing \"version\" field", "theme.json"};
  // Only whether the keys are present at top level matters, whatever their values. null counts as
  // an object with no keys, and any other non-object is not valid JSON. A parse failure gives both
  // its positioned error and the not-valid-JSON error. The binary case passes a length because the
  // string holds NUL bytes.
  const Case cases[] = {
      {"complete", R"({"name": "A", "version": "1"})", {}},
      {"present keys of any value", R"({"name": null, "version": 3})", {}},
      {"empty name", R"({"name": "", "version": ""})", {}},
      {"escaped key", R"({"n\u0061me": "A", "version": "1"})", {}},
      {"no version", R"({"name": "A"})", {noVersion}},
      {"keys only nested", R"({"theme": {"name": "A", "version": "1"}})", {noName, noVersion}},
      {"empty object", "{}", {noName, noVersion}},
      {"null", "null", {noName, noVersion}},
      {"array", R"([{"name": "A"}])", {notJSON}},
      {"string", R"("A")", {notJSON}},
      {"number", "1", {notJSON}},
      {"boolean", "true", {notJSON}},
      {"invalid",
       "{\"name\": \"A\",}",
       {{"error", "Invalid JSON: invalid character '}' looking for beginning of object key string at line 1, column 14",
         "theme.json"},
        notJSON}},
      {"empty file", "", {{"error", "Invalid JSON: unexpected end of JSON input", "theme.json"}, notJSON}},
      {"invalid UTF-8",
       "{\"name\": \"\xe9\", \"version\": \"1\"}",
       {{"error", "Invalid JSON: invalid UTF-8 byte '\\xe9' in string literal at line 1, column 11", "theme.json"},
        notJSON}},
      {"binary", std::string("\x89PNG\r\n\x1a\n\0\0", 10),
       {{"error", "Invalid JSON: invalid character '\\x89' looking for beginning of value at line 1, column 1",
         "theme.json"},
        notJSON}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh directory per case keeps one manifest from affecting the next.
    ScratchDir dir;
    writeCleanTheme(dir.path());
    writeFile(dir / "theme.json", c.content);
    EXPECT_EQ(findings(check(dir.path())), c.want);
  }
}

TEST(Check, ManifestThatIsADirectoryEndsTheStepSilently) {
  ScratchDir dir;
  writeCleanTheme(dir.path());
  fs::remove(dir / "theme.json");
  // A directory in the manifest's place gives neither the missing-manifest warning nor an error.
  fs::create_directory(dir / "theme.json");
  EXPECT_EQ(findings(check(dir.path())), std::vector<Finding>{});
}

TEST(Check, RequiredPathBlockedByAFileIsMissing) {
  ScratchDir dir;
  writeCleanTheme(dir.path());
  fs::remove_all(dir / "layout");
  // A file where layout/ should be leaves layout/theme.liquid unreachable, so it is reported
  // missing.
  writeFile(dir / "layout", "not a directory");
  EXPECT_EQ(findings(check(dir.path())),
            (std::vector<Finding>{{"error", "Required file missing: layout/theme.liquid", "layout/theme.liquid"}}));
}

TEST(Check, RequiredPathThatIsADirectoryCountsAsPresent) {
  ScratchDir dir;
  writeCleanTheme(dir.path());
  fs::remove(dir / "layout/theme.liquid");
  // A directory at a required path counts as present.
  fs::create_directory(dir / "layout/theme.liquid");
  EXPECT_EQ(findings(check(dir.path())), std::vector<Finding>{});
}

TEST(Check, BinaryAndInvalidUTF8ContentIsScannedWithoutFault) {
  ScratchDir dir;
  writeCleanTheme(dir.path());
  std::string binary;
  // 4096 arbitrary bytes in a .js file must draw no finding.
  for (int i = 0; i < 4096; ++i) binary += static_cast<char>((i * 131 + 7) % 256);
  writeFile(dir / "assets/blob.js", binary);
  // Invalid bytes around the tags do not stop counting: "{% " and "{%-" give two opens, the
  // trailing "{%" with nothing after it gives none, there is one close, and the api_key is still
  // found.
  writeFile(dir / "assets/latin1.liquid",
            "caf\xe9 {% if \xff %}\xfe api_key=" + std::string(16, 'k') + " {%-\xff {%");
  writeFile(dir / "assets/data.json", "{\"a\": \"\xff\xfe\"}");
  EXPECT_EQ(findings(check(dir.path())),
            (std::vector<Finding>{
                {"error", "Invalid JSON: invalid UTF-8 byte '\\xff' in string literal at line 1, column 8",
                 "assets/data.json"},
                {"error", "Possible hardcoded API key or secret detected", "assets/latin1.liquid"},
                {"warning", "Possible unclosed Liquid tag (found 2 opens, 1 closes)", "assets/latin1.liquid"},
            }));
}

TEST(Check, LinksStandForTheirTargets) {
  ScratchDir outside, theme;
  writeCleanTheme(theme.path());
  const std::int64_t base = check(theme.path()).Size;
  // Targets inside the theme, themselves theme files (a link to anything else
  // is left out, as it is from the upload): each link is examined as its target.
  sparseFile(theme / "raw/big.png", 3 * kMiB);
  // "password=" plus 16 characters is 25 bytes, the figure used in the size check below.
  writeFile(theme / "raw/secret.js", "password=" + std::string(16, 'p'));
  writeFile(theme / "raw/secret.txt", "password=" + std::string(16, 'p'));
  fs::create_symlink(theme / "raw/big.png", theme / "assets/big.png");
  fs::create_symlink(theme / "raw/secret.js", theme / "assets/secret.js");
  // A .js link is judged by its .txt target and so is left out entirely.
  fs::create_symlink(theme / "raw/secret.txt", theme / "assets/other.js");
  // A dangling link has no target and adds nothing.
  fs::create_symlink(theme / "nowhere.css", theme / "assets/dangling.css");
  // A directory link is not followed, whatever its name.
  fs::create_directory_symlink(theme / "raw", theme / "assets/linked.js");

  const Report report = check(theme.path());
  EXPECT_EQ(findings(report), (std::vector<Finding>{
                                  {"error", "Image exceeds 2MB limit (3.0 MB)", "assets/big.png"},
                                  {"error", "Possible hardcoded API key or secret detected", "assets/secret.js"},
                                  {"error", "Image exceeds 2MB limit (3.0 MB)", "raw/big.png"},
                                  {"error", "Possible hardcoded API key or secret detected", "raw/secret.js"},
                              }));
  // big.png and secret.js each count twice, once as the file and once through its link: 2 × (3 MiB
  // + 25).
  EXPECT_EQ(report.Size, base + 2 * static_cast<std::int64_t>(3 * kMiB + 25));
}

// The marketplace must never receive, nor the checker read, a file from outside the theme.
TEST(Check, LinksLeadingOutsideAreNotExaminedAndAreNamed) {
  ScratchDir outside, theme;
  writeCleanTheme(theme.path());
  const std::int64_t base = check(theme.path()).Size;
  sparseFile(outside / "big.png", 3 * kMiB);
  writeFile(outside / "secret.js", "password=" + std::string(16, 'p'));
  fs::create_symlink(outside / "big.png", theme / "assets/big.png");
  fs::create_symlink(outside / "secret.js", theme / "assets/secret.js");
  fs::create_directory_symlink(outside.path(), theme / "assets/linked.js");

  std::vector<std::string> named;
  // The callback gets the relative path of each link that leads outside, in walk order, while
  // findings and size stay those of the clean theme.
  auto report = Check(theme.path(), [&](const std::string& rel) { named.push_back(rel); });
  ASSERT_TRUE(report);
  EXPECT_EQ(findings(*report), std::vector<Finding>{});
  EXPECT_EQ(report->Size, base);
  EXPECT_EQ(named, (std::vector<std::string>{"assets/big.png", "assets/linked.js", "assets/secret.js"}));
}

TEST(Check, SpecialFilesDoNotHang) {
  ScratchDir dir;
  writeCleanTheme(dir.path());
  // A FIFO with no writer blocks a plain open for reading, so the test only finishes if Check does
  // not wait on these two.
  ASSERT_EQ(::mkfifo((dir / "assets/pipe.css").c_str(), 0644), 0);
  ASSERT_EQ(::mkfifo((dir / "assets/pipe.png").c_str(), 0644), 0);
  EXPECT_EQ(findings(check(dir.path())), std::vector<Finding>{});
}

// An 8 GB sparse file was reserved whole up front and aborted the check; a
// file above the theme's whole limit already fails it, so its content is
// not examined.
TEST(Check, ContentAboveTheThemeLimitIsNotExamined) {
  ScratchDir dir;
  writeCleanTheme(dir.path());
  // base leaves out theme.json's current size, since theme.json is replaced by a sparse file
  // below.
  const std::int64_t base = check(dir.path()).Size - static_cast<std::int64_t>(fs::file_size(dir / "theme.json"));
  writeFile(dir / "assets/cdn.css", "@import url('https://cdn.jsdelivr.net/x.css');\n");
  fs::resize_file(dir / "assets/cdn.css", 11 * kMiB);  // the link, then zeros
  sparseFile(dir / "assets/huge.js", 8 * 1024 * kMiB);
  sparseFile(dir / "theme.json", 8 * 1024 * kMiB);
  const Report report = check(dir.path());
  // 11 MiB of css plus two 8 GiB files; the only finding is the total size, shown as 16.0 GB, so
  // neither the css's link nor theme.json's content is examined.
  EXPECT_EQ(report.Size, base + static_cast<std::int64_t>(11 * kMiB + 16 * 1024 * kMiB));
  EXPECT_EQ(findings(report), (std::vector<Finding>{{"error", "Theme total size 16.0 GB exceeds 10MB limit", ""}}));
}

TEST(Check, UnreadableEntriesArePassedOver) {
  ScratchDir dir;
  writeCleanTheme(dir.path());
  // The same 25-byte secret goes into both .js files.
  const std::string secret = "password=" + std::string(16, 's');
  writeFile(dir / "assets/locked.js", secret);
  writeFile(dir / "private/hidden.js", secret);
  writeFile(dir / "private/hidden.json", "{");
  fs::permissions(dir / "assets/locked.js", fs::perms::none);
  // A directory with no permissions cannot be listed, while the locked file's size can still be
  // read through its readable parent.
  fs::permissions(dir / "private", fs::perms::none);

  // As root every file is readable, so the check runs without that power.
  const std::string got = test::runUnprivileged([&] {
    auto report = Check(dir.path());
    if (!report) return std::string("check failed: ") + report.error().message;
    return reportJSON(*report);
  });
  const auto doc = nlohmann::json::parse(got);
  // Neither the locked secret nor the hidden invalid JSON surfaces.
  EXPECT_TRUE(doc["results"].is_null()) << got;
  // Against a full read, 26 bytes are missing: hidden.js's 25 and hidden.json's 1 inside the
  // unlistable directory. locked.js's size still counts, though its content is not read.
  EXPECT_EQ(doc["total_size_bytes"], check(dir.path()).Size - static_cast<std::int64_t>(secret.size() + 1));
}

TEST(Check, UnreadableManifestEndsTheStepSilently) {
  ScratchDir dir;
  writeCleanTheme(dir.path());
  // Read, "[]" would give the not-valid-JSON error; unreadable, the manifest step yields nothing.
  writeFile(dir / "theme.json", "[]");
  fs::permissions(dir / "theme.json", fs::perms::none);
  const std::string got = test::runUnprivileged([&] { return reportJSON(check(dir.path())); });
  EXPECT_TRUE(nlohmann::json::parse(got)["results"].is_null()) << got;
}

TEST(FormatSize, ShortHumanForm) {
  // Units step by 1024 with one decimal. 1023 stays in bytes and 1536 is 1.5 KB. 1048575 rounds to
  // 1024.0 KB rather than moving up a unit, 10485761 still prints as 10.0 MB, and LLONG_MAX tops
  // out at 8.0 EB.
  const std::pair<std::int64_t, std::string> cases[] = {
      {0, "0 B"},
      {512, "512 B"},
      {1023, "1023 B"},
      {1024, "1.0 KB"},
      {1536, "1.5 KB"},
      {1048575, "1024.0 KB"},
      {1048576, "1.0 MB"},
      {10485760, "10.0 MB"},
      {10485761, "10.0 MB"},
      {11010048, "10.5 MB"},
      {1LL << 40, "1.0 TB"},
      {1LL << 60, "1.0 EB"},
      {LLONG_MAX, "8.0 EB"},
  };
  for (const auto& [n, want] : cases) {
    SCOPED_TRACE(n);
    EXPECT_EQ(formatSize(n), want);
  }
}

TEST(ReportJSON, KeysInRecordOrderAndEmptyMembersLeftOut) {
  // add raises the matching counter, and a finding added with no file has no file key below.
  Report report;
  report.add(kSeverityError, "Theme total size 10.5 MB exceeds 10MB limit");
  report.add(kSeverityWarning, "Recommended file missing: <a&b>", "x.liquid");
  report.add(kSeverityInfo, "note", "y");
  report.Size = 42;
  EXPECT_EQ(report.Errors, 1);
  EXPECT_EQ(report.Warnings, 1);
  EXPECT_EQ(report.Info, 1);
  EXPECT_EQ(reportJSON(report),
            "{\n"
            "  \"results\": [\n"
            "    {\n"
            "      \"severity\": \"error\",\n"
            "      \"message\": \"Theme total size 10.5 MB exceeds 10MB limit\"\n"
            "    },\n"
            "    {\n"
            "      \"severity\": \"warning\",\n"
            "      \"message\": \"Recommended file missing: \\u003ca\\u0026b\\u003e\",\n"
            "      \"file\": \"x.liquid\"\n"
            "    },\n"
            "    {\n"
            "      \"severity\": \"info\",\n"
            "      \"message\": \"note\",\n"
            "      \"file\": \"y\"\n"
            "    }\n"
            "  ],\n"
            "  \"errors\": 1,\n"
            "  \"warnings\": 1,\n"
            "  \"info\": 1,\n"
            "  \"total_size_bytes\": 42\n"
            "}");
  // An empty report writes results as null rather than [].
  EXPECT_EQ(reportJSON(Report{}),
            "{\n  \"results\": null,\n  \"errors\": 0,\n  \"warnings\": 0,\n  \"info\": 0,\n  \"total_size_bytes\": 0\n}");
}

}  // namespace
}  // namespace quorva::checker
