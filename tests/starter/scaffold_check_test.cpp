// The built-in theme is what new developers start from: it must pass the
// marketplace checker untouched, or every new project starts with findings.

#include <gtest/gtest.h>

#include "checker/checker.h"
#include "starter/project_files.h"
#include "starter/scaffold.h"
#include "support/scratch.h"

namespace quorva::starter {
namespace {

TEST(ScaffoldCheckTest, WrittenStarterPassesTheCheckerWithNoFinding) {
  for (const std::string name : {"my-theme", "Théme \"quoted\" \\ */ name"}) {
    SCOPED_TRACE(name);
    test::ScratchDir dir;
    ASSERT_TRUE(writeFileTable(dir / "theme", scaffoldFiles(name)).has_value());

    auto report = checker::Check(dir / "theme");
    ASSERT_TRUE(report.has_value()) << report.error().message;
    for (const auto& finding : report->Results) {
      ADD_FAILURE() << finding.Severity << " " << finding.File << ": " << finding.Message;
    }
    EXPECT_EQ(report->Errors, 0);
    EXPECT_EQ(report->Warnings, 0);
    EXPECT_GT(report->Size, 0);
  }
}

}  // namespace
}  // namespace quorva::starter
