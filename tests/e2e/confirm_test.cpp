// The commands that change a store for good ask first when a person is at a
// terminal (standard input and output both), naming the store and the theme
// or the merchant; --yes (-y) skips the question, and so does any other
// standard input, as the existing tests of these commands show.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "e2e_fixture.h"

namespace quorva {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;
using Args = std::vector<std::string>;

const std::string kSummerCopyID = "169845e1-0000-4000-8000-00000000aaaa";

class ConfirmE2E : public testkit::BinaryTest {
 protected:
  void SetUp() override {
    store = startLoggedInToOneStore();
    platform.addTheme(store.id, {.id = kSummerCopyID, .name = "Summer copy", .role = "unpublished"});
  }
  std::unique_ptr<testkit::TerminalProcess> atTerminal(const Args& args) const {
    return std::make_unique<testkit::TerminalProcess>(testkit::binaryPath(), args, env(), work());
  }
  fake::Store store;
};

// The theme's role on the store, or "" once it is gone.
std::string summerCopyRole(const fake::FakePlatform& platform, const std::string& store) {
  for (const auto& t : platform.themes(store))
    if (t.id == kSummerCopyID) return t.role;
  return "";
}

struct DamageCase {
  std::string name;
  Args args;
  std::string question;
  // Whether the command did its damage.
  std::function<bool(const fake::FakePlatform&, const std::string& store)> done;
};

std::vector<DamageCase> damageCases() {
  return {
      {"theme delete", {"theme", "delete", kSummerCopyID, "--force"},
       "Delete \"Summer copy\" (169845e1) from Demo? [y/N] ",
       [](const fake::FakePlatform& p, const std::string& s) { return summerCopyRole(p, s).empty(); }},
      {"theme publish", {"theme", "publish", kSummerCopyID},
       "Publish \"Summer copy\" (169845e1) on Demo? [y/N] ",
       [](const fake::FakePlatform& p, const std::string& s) { return summerCopyRole(p, s) == "live"; }},
      {"theme publish of the first unpublished theme", {"theme", "publish"},
       "Publish \"Summer copy\" (169845e1) on Demo? [y/N] ",
       [](const fake::FakePlatform& p, const std::string& s) { return summerCopyRole(p, s) == "live"; }},
      {"store reset", {"store", "reset"},
       "Reset the sample data of Demo? [y/N] ",
       [](const fake::FakePlatform& p, const std::string& s) { return p.resetCount(s) > 0; }},
      {"store transfer", {"store", "transfer", "--email", "owner@example.com"},
       "Transfer Demo to owner@example.com? [y/N] ",
       [](const fake::FakePlatform& p, const std::string&) { return !p.transfers().empty(); }},
  };
}

TEST_F(ConfirmE2E, AnythingButYesAtATerminalLeavesTheStoreAlone) {
  for (const auto& c : damageCases()) {
    for (const std::string answer : {"\r", "n\r", "nope\r"}) {
      SCOPED_TRACE(c.name + " answering " + answer);
      auto run = atTerminal(c.args);
      ASSERT_TRUE(run->waitForOut(c.question, 20s)) << run->out();
      run->type(answer);
      EXPECT_EQ(run->wait(), 1) << run->out();
      EXPECT_THAT(run->out(), HasSubstr("Cancelled.\r\n"));
      EXPECT_FALSE(c.done(platform, store.id)) << run->out();
    }
  }
}

TEST_F(ConfirmE2E, YesAtATerminalActs) {
  const auto cases = damageCases();
  // In an order where each case finds the theme as it needs it: unpublished, then live and deleted.
  for (std::size_t i : {2, 3, 4, 0}) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    auto run = atTerminal(c.args);
    ASSERT_TRUE(run->waitForOut(c.question, 20s)) << run->out();
    run->type("Y\r");
    EXPECT_EQ(run->wait(), 0) << run->out();
    EXPECT_TRUE(c.done(platform, store.id)) << run->out();
  }
}

TEST_F(ConfirmE2E, YesFlagSkipsTheQuestion) {
  for (const std::string flag : {"--yes", "-y"}) {
    SCOPED_TRACE(flag);
    auto run = atTerminal({"store", "reset", flag});
    EXPECT_EQ(run->wait(), 0) << run->out();
    EXPECT_THAT(run->out(), Not(HasSubstr("[y/N]")));
  }
  EXPECT_EQ(platform.resetCount(store.id), 2);
  auto run = atTerminal({"theme", "delete", kSummerCopyID, "-y"});
  EXPECT_EQ(run->wait(), 0) << run->out();
  EXPECT_EQ(summerCopyRole(platform, store.id), "");
}

}  // namespace
}  // namespace quorva
