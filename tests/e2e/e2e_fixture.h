#pragma once
// What every end-to-end test stands on: the built binary run as a user runs
// it, with a cleared environment, a HOME of its own and, once the test has
// started it, QUORVA_API_URL pointing at the fake platform.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fake_platform/fake_platform.h"
#include "testkit/testkit.h"

namespace quorva::testkit {

using Env = std::map<std::string, std::string>;

// The environment of one run whose scratch directory is `root`: nothing
// inherited, HOME=root/home, QUORVA_API_URL at `platform` when one is given
// and started, then `extra`, which wins.
Env binaryEnv(const fs::path& root, const fake::FakePlatform* platform, Env extra = {});

// Saves a stylesheet of a running `theme dev` until its upload shows, which
// also says the watcher (and with it the signal waiter) is in place: the
// watcher starts just after "Watching for changes" is printed, so a first
// save can come too early. False after 30 seconds.
template <class Running>  // Process or TerminalProcess
bool syncsAChange(Running& dev, const fs::path& file) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (int i = 0; std::chrono::steady_clock::now() < deadline; ++i) {
    writeFile(file, "/* " + std::to_string(i) + " */\n");
    if (dev.waitForOut("UPDATE assets/" + file.filename().string() + " (hot reload)", std::chrono::seconds(1))) return true;
  }
  return false;
}

// A scratch directory holding home() and work(), and the fake platform; the
// test seeds and starts the platform as it needs.
class BinaryTest : public ::testing::Test {
 protected:
  BinaryTest();

  fs::path home() const { return dir / "home"; }
  fs::path work() const { return dir / "work"; }
  // Writes the credentials file in home().
  void writeCredentials(const std::string& json) const;
  // Starts the platform with the token "tok" and one store, Demo (demo),
  // logged in to it in home(); returns the store.
  fake::Store startLoggedInToOneStore();
  // binaryEnv for this test's directory and platform.
  Env env(Env extra = {}) const { return binaryEnv(dir.path(), &platform, std::move(extra)); }
  // Runs the built binary in `cwd`.
  RunResult quorvaIn(const fs::path& cwd, const std::vector<std::string>& args, Env extra = {},
                     const RunOptions& options = {}) const {
    return runBinary(args, env(std::move(extra)), cwd, options);
  }
  // Runs it in work().
  RunResult quorva(const std::vector<std::string>& args, Env extra = {}) const {
    return quorvaIn(work(), args, std::move(extra));
  }

  TempDir dir;
  fake::FakePlatform platform;
};

}  // namespace quorva::testkit
