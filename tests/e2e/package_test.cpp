// The packages `cpack` builds, as a user gets them: the .deb passes lintian
// without an error, and the program runs from the files it unpacks to, with
// nothing of the build tree around; the .tar.gz holds the same files.
// Registered in the release build only: it is about the shipped artefact.

#ifdef QUORVA_CPACK_CONFIG

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "e2e_fixture.h"

namespace quorva {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::IsSupersetOf;
using ::testing::Not;
using ::testing::StartsWith;

// The files under `root`, as paths relative to it (directories left out).
std::set<std::string> filesUnder(const fs::path& root) {
  std::set<std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_directory()) out.insert(fs::relative(entry.path(), root).string());
  }
  return out;
}

class PackageTest : public testkit::BinaryTest {
 protected:
  // lintian alone takes some 9 s of processor time, and many times that on a
  // machine busy with the rest of the suite: the tools get minutes, not the
  // default minute.
  testkit::RunResult tool(const std::string& program, const std::vector<std::string>& args) const {
    return testkit::runProgram(program, args, {{"PATH", "/usr/bin:/bin"}, {"HOME", home().string()}}, dir.path(),
                               "", std::chrono::minutes(5));
  }
};

TEST_F(PackageTest, TheDebInstallsAWorkingProgramAndTheArchiveHoldsTheSameFiles) {
  const fs::path out = dir / "packages";
  auto cpack = tool(QUORVA_CPACK, {"--config", QUORVA_CPACK_CONFIG, "-B", out.string()});
  ASSERT_EQ(cpack.status, 0) << cpack.out << cpack.err;
  const fs::path deb = out / "quorva_" QUORVA_VERSION "_amd64.deb";
  const fs::path tgz = out / "quorva-" QUORVA_VERSION "-Linux.tar.gz";
  ASSERT_TRUE(fs::exists(deb)) << cpack.out;
  ASSERT_TRUE(fs::exists(tgz)) << cpack.out;

  auto lint = tool("/usr/bin/lintian", {"--fail-on", "error", "--tag-display-limit", "0", deb.string()});
  EXPECT_EQ(lint.status, 0) << lint.out << lint.err;
  EXPECT_THAT(lint.out, Not(HasSubstr("E: "))) << lint.out;

  // The dependencies come from the linked libraries.
  auto depends = tool("/usr/bin/dpkg-deb", {"--field", deb.string(), "Depends"});
  EXPECT_THAT(depends.out, AllOf(HasSubstr("libc6"), HasSubstr("libcurl4"), HasSubstr("libzip4")));

  const fs::path root = dir / "root";
  auto unpack = tool("/usr/bin/dpkg", {"-x", deb.string(), root.string()});
  ASSERT_EQ(unpack.status, 0) << unpack.err;
  const auto debFiles = filesUnder(root / "usr");
  EXPECT_THAT(debFiles, IsSupersetOf({"bin/quorva", "lib/quorva/libquorva-ondemand.so", "share/man/man1/quorva.1.gz",
                                      "share/man/man1/quorva-theme-push.1.gz", "share/bash-completion/completions/quorva",
                                      "share/zsh/vendor-completions/_quorva",
                                      "share/fish/vendor_completions.d/quorva.fish", "share/doc/quorva/copyright"}));
  EXPECT_THAT(testkit::readFile(root / "usr/bin/quorva"), Not(HasSubstr(".symtab")));

  const fs::path unpacked = dir / "tgz";
  fs::create_directories(unpacked);
  auto untar = tool("/bin/tar", {"-xzf", tgz.string(), "-C", unpacked.string()});
  ASSERT_EQ(untar.status, 0) << untar.err;
  EXPECT_EQ(filesUnder(unpacked / ("quorva-" QUORVA_VERSION "-Linux")), debFiles);

  // Offline: the platform's address is a port nobody listens on, so theme
  // init falls back to the built-in starter after trying the download through
  // the on-demand library, which it must find beside the unpacked program.
  const fs::path program = root / "usr/bin/quorva";
  const testkit::Env env = {{"HOME", home().string()},
                            {"QUORVA_API_URL", "http://127.0.0.1:" + std::to_string(testkit::freePort())}};
  auto version = testkit::runProgram(program, {"--version"}, env, work());
  EXPECT_EQ(version.status, 0);
  EXPECT_THAT(version.out, HasSubstr(QUORVA_VERSION));

  auto init = testkit::runProgram(program, {"theme", "init", "shop"}, env, work());
  ASSERT_EQ(init.status, 0) << init.out << init.err;
  EXPECT_THAT(init.out, HasSubstr("API download failed"));
  EXPECT_THAT(init.out + init.err, Not(HasSubstr("libquorva-ondemand")));

  auto check = testkit::runProgram(program, {"theme", "check"}, env, work() / "shop");
  EXPECT_EQ(check.status, 0) << check.out << check.err;

  const fs::path zip = dir / "shop.zip";
  auto package = testkit::runProgram(program, {"theme", "package", "--output", zip.string()}, env, work() / "shop");
  ASSERT_EQ(package.status, 0) << package.out << package.err;
  auto test = tool("/usr/bin/unzip", {"-t", zip.string()});
  EXPECT_EQ(test.status, 0) << test.out;
  EXPECT_THAT(test.out, HasSubstr("No errors detected"));
}

}  // namespace
}  // namespace quorva

#endif  // QUORVA_CPACK_CONFIG
