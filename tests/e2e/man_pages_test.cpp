// The manual pages the build writes from the command tree: they format
// without a warning, and each says what the command's --help says.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>

#include "e2e_fixture.h"

namespace quorva {
namespace {

using ::testing::Contains;
using ::testing::IsSupersetOf;
using ::testing::Not;

const testkit::Env kToolEnv = {{"PATH", "/usr/bin:/bin"}, {"LANG", "C.UTF-8"}};

std::vector<fs::path> builtPages() {
  std::vector<fs::path> pages;
  for (const auto& entry : fs::directory_iterator(fs::path(QUORVA_SHARE_FILES_DIR) / "man1")) {
    if (entry.path().extension() == ".1") pages.push_back(entry.path());
  }
  std::ranges::sort(pages);
  return pages;
}

std::set<std::string> longFlags(const std::string& text) {
  static const std::regex flag("--([a-z][a-z-]*)");
  std::set<std::string> out;
  for (std::sregex_iterator it(text.begin(), text.end(), flag), end; it != end; ++it) out.insert((*it)[1]);
  return out;
}

class ManPagesTest : public testkit::BinaryTest {};

TEST_F(ManPagesTest, EveryPageFormatsWithoutAWarning) {
  const auto pages = builtPages();
  std::vector<std::string> names;
  for (const auto& p : pages) names.push_back(p.filename().string());
  EXPECT_THAT(names, IsSupersetOf({"quorva.1", "quorva-theme.1", "quorva-theme-push.1", "quorva-auth-login.1",
                                   "quorva-completion-fish.1"}));
  EXPECT_THAT(names, Not(Contains("quorva-__complete.1")));

  // Every warning groff has (the package's lintian run also formats them as man does).
  std::vector<std::string> groff = {"-ww", "-man", "-z"};
  for (const auto& p : pages) groff.push_back(p.string());
  auto g = testkit::runProgram("/usr/bin/groff", groff, kToolEnv, dir.path());
  EXPECT_EQ(g.status, 0);
  EXPECT_EQ(g.err, "");
}

TEST_F(ManPagesTest, EachPageNamesTheFlagsOfItsCommandsHelp) {
  for (const auto& page : builtPages()) {
    std::vector<std::string> words;
    std::string stem = page.stem().string();
    for (std::size_t start = stem.find('-'); start != std::string::npos;) {
      std::size_t end = stem.find('-', start + 1);
      words.push_back(stem.substr(start + 1, end == std::string::npos ? end : end - start - 1));
      start = end;
    }
    SCOPED_TRACE(stem);
    words.push_back("--help");
    auto help = quorva(words);
    ASSERT_EQ(help.status, 0) << help.err;
    std::string text = testkit::readFile(page);
    for (std::size_t at; (at = text.find("\\-")) != std::string::npos;) text.replace(at, 2, "-");
    EXPECT_EQ(longFlags(text), longFlags(help.out));
  }
}

}  // namespace
}  // namespace quorva
