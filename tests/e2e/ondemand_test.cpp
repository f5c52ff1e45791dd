// The split between the program and its on-demand library, as a user meets
// it: commands that need no network load none of the heavy libraries, an
// installed copy finds its library, and a stale library is an error, not a crash.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_fixture.h"
#include "starter/zip_builder.h"

// Only where the program loads its library on demand (see the CMakeLists.txt).
#ifdef QUORVA_MAPS_AT_EXIT

namespace quorva {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kHeavyLibraries[] = {"libcurl", "libssl", "libcrypto", "libzip", "libquorva-ondemand"};

class OnDemandE2ETest : public testkit::BinaryTest {
 protected:
  void SetUp() override {
    platform.setSkeleton(test::buildZip({test::zipFile("theme.json", "{}")}));
    platform.acceptToken("t0k");
    platform.start();
  }

  // Runs `program` and returns what it had mapped when it exited.
  std::string mapsOf(const fs::path& program, const std::vector<std::string>& args, testkit::RunResult& run) const {
    const fs::path maps = dir / "maps.txt";
    fs::remove(maps);
    auto e = env();
    e["LD_PRELOAD"] = QUORVA_MAPS_AT_EXIT;
    e["QUORVA_TEST_MAPS_OUT"] = maps.string();
    // A sanitizer build wants its runtime first; the preload only reads a file at exit.
    e["ASAN_OPTIONS"] = "verify_asan_link_order=0";
    run = testkit::runProgram(program, args, e, work());
    return testkit::readFile(maps);
  }
};

TEST_F(OnDemandE2ETest, CommandsWithoutNetworkMapNoHeavyLibrary) {
  for (const auto& args : std::vector<std::vector<std::string>>{{"--version"}, {"--help"}}) {
    SCOPED_TRACE(args[0]);
    testkit::RunResult run;
    const std::string maps = mapsOf(testkit::binaryPath(), args, run);
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_THAT(maps, HasSubstr("libc.so"));  // the map was written at exit
    for (const char* library : kHeavyLibraries) EXPECT_THAT(maps, Not(HasSubstr(library)));
    EXPECT_THAT(maps, Not(HasSubstr("libz.so")));  // zlib is linked in
#ifdef QUORVA_STATIC_CXX_RUNTIME
    // The program's C++ runtime is its own copy; loading the shared one was most of its start-up.
    EXPECT_THAT(maps, Not(HasSubstr("libstdc++")));
#endif
  }
}

#ifdef QUORVA_STATIC_CXX_RUNTIME
// Whatever the program exports, the library's runtime binds to in place of its
// own: a linker once exported the rounding-mode pair taken from the static libm.
TEST_F(OnDemandE2ETest, TheProgramExportsOnlyWhatLibcPutsInIt) {
  const auto run =
      testkit::runProgram("/usr/bin/nm", {"-D", "--defined-only", testkit::binaryPath()}, env(), work());
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> exported;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    const std::string name = line.substr(line.find_last_of(' ') + 1);
    exported.push_back(name.substr(0, name.find('@')));
  }
  // libc's stderr, copied into the program where its code refers to it.
  EXPECT_THAT(exported, ::testing::ElementsAre("stderr"));
}
#endif

// The check above can only fail if the map shows what is loaded on demand.
TEST_F(OnDemandE2ETest, ADownloadOpensTheLibraryAndWhatItNeeds) {
  testkit::RunResult run;
  const std::string maps = mapsOf(testkit::binaryPath(), {"theme", "init", "shop"}, run);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.out, Not(HasSubstr("download failed")));
  for (const char* library : {"libquorva-ondemand.so", "libcurl", "libzip"}) EXPECT_THAT(maps, HasSubstr(library));
  // The library brings the shared C++ runtime (its HTTP server library needs it),
  // beside the program's own copy: the check above is not blind to it.
  EXPECT_THAT(maps, HasSubstr("libstdc++"));
}

TEST_F(OnDemandE2ETest, AnInstalledProgramFindsItsLibrary) {
  const fs::path prefix = dir / "prefix";
  const std::string install = "cmake --install '" QUORVA_BUILD_DIR "' --prefix '" + prefix.string() + "' >'" +
                              (dir / "install.log").string() + "' 2>&1";
  ASSERT_EQ(std::system(install.c_str()), 0) << testkit::readFile(dir / "install.log");
  const fs::path program = prefix / "bin" / "quorva";
  ASSERT_TRUE(fs::exists(program));
  EXPECT_FALSE(fs::exists(prefix / "bin" / "libquorva-ondemand.so"));

  auto run = testkit::runProgram(program, {"theme", "init", "shop"}, env(), work());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.out, Not(HasSubstr("download failed")));
  EXPECT_EQ(platform.count("GET", "/api/marketplace/themes/skeleton"), 1u);

  // Installed stripped, both of them: no symbol table and no debug information
  // are named among their sections any more, while the built program has both.
  const fs::path library = prefix / QUORVA_ONDEMAND_INSTALL_LIBDIR / "libquorva-ondemand.so";
  ASSERT_TRUE(fs::exists(library));
  EXPECT_THAT(testkit::readFile(testkit::binaryPath()), HasSubstr(".debug_info"));
  for (const fs::path& file : {program, library}) {
    SCOPED_TRACE(file.string());
    const std::string bytes = testkit::readFile(file);
    EXPECT_THAT(bytes, Not(HasSubstr(".debug_info")));
    EXPECT_THAT(bytes, Not(HasSubstr(".symtab")));
  }
}

TEST_F(OnDemandE2ETest, AStaleLibraryIsAnErrorNamingBothVersions) {
  const fs::path bin = dir / "bin";
  fs::create_directories(bin);
  fs::copy_file(testkit::binaryPath(), bin / "quorva");
  fs::copy_file(QUORVA_STALE_LIBRARY, bin / "libquorva-ondemand.so");
  auto e = env();
  e["QUORVA_TOKEN"] = "t0k";

  auto run = testkit::runProgram(bin / "quorva", {"store", "list"}, e, work());
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.err, HasSubstr("load " + (bin / "libquorva-ondemand.so").string() +
                                 ": the library is from quorva 0.1.0, this program is quorva " QUORVA_VERSION
                                 "; install both from the same build"));
  EXPECT_EQ(platform.requests().size(), 0u);
}

}  // namespace
}  // namespace quorva

#endif  // QUORVA_MAPS_AT_EXIT
