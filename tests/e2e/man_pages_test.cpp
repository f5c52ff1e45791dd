// The manual pages the build writes from the command tree format without a
// warning (what they say is held against --help in tests/cmd/root_test.cpp).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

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

}  // namespace
}  // namespace quorva
