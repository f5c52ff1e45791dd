// downloadAndExtractSkeleton over the real HTTP stack against the fake platform.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fake_platform/fake_platform.h"
#include "starter/skeleton.h"
#include "starter/zip_builder.h"
#include "support/scratch.h"

namespace quorva::starter {
namespace {

using quorva::test::ScratchDir;
using quorva::test::buildZip;
using quorva::test::zipFile;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace fs = std::filesystem;

TEST(DownloadSkeletonTest, FetchesWithoutCredentialsAndUnpacks) {
  fake::FakePlatform platform;
  platform.setSkeleton(buildZip({zipFile("layout/theme.liquid", "x"), zipFile("theme.json", "{}")}));
  platform.start();
  ScratchDir dir;

  // A trailing slash on the base URL must not change the path asked for.
  auto count = downloadAndExtractSkeleton(platform.url() + "/", dir / "t", "t");

  ASSERT_TRUE(count.has_value()) << count.error().message;
  EXPECT_EQ(*count, 2);
  EXPECT_EQ(test::readFile(dir / "t/theme.json"), "{\n  \"name\": \"t\"\n}");
  const auto requests = platform.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target(), "/api/marketplace/themes/skeleton");
  EXPECT_FALSE(requests[0].hasHeader("Authorization"));
}

TEST(DownloadSkeletonTest, ReportsEachWayTheRequestCanFail) {
  ScratchDir dir;
  {
    SCOPED_TRACE("time limit");
    fake::FakePlatform platform;
    platform.injectFault("GET", std::string(kSkeletonPath), {.delay = std::chrono::seconds(30)});
    platform.start();
    auto count = downloadAndExtractSkeleton(platform.url(), dir / "a", "a", std::chrono::seconds(1));
    ASSERT_FALSE(count.has_value());
    EXPECT_THAT(count.error().message, StartsWith("request failed: "));
    EXPECT_THAT(count.error().message, HasSubstr("timed out"));
  }
  {
    SCOPED_TRACE("not a web URL");
    auto count = downloadAndExtractSkeleton("file:///etc", dir / "b", "b");
    ASSERT_FALSE(count.has_value());
    EXPECT_THAT(count.error().message, StartsWith("request failed: "));
  }
  {
    SCOPED_TRACE("malformed URL");
    auto count = downloadAndExtractSkeleton("http://[::1", dir / "c", "c");
    ASSERT_FALSE(count.has_value());
    EXPECT_THAT(count.error().message, StartsWith("request failed: "));
  }
  {
    SCOPED_TRACE("status other than 200");
    fake::FakePlatform platform;
    platform.setSkeleton(buildZip({zipFile("a", "b")}));
    platform.injectFault("GET", std::string(kSkeletonPath), {.status = 204});
    platform.start();
    auto count = downloadAndExtractSkeleton(platform.url(), dir / "d", "d");
    ASSERT_FALSE(count.has_value());
    EXPECT_EQ(count.error().message, "server returned 204");
  }
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

}  // namespace
}  // namespace quorva::starter
