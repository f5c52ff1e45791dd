// The real command tree as a whole: what every command reads of its invocation.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/flags.h"
#include "cli/invocation.h"
#include "cmd/commands.h"

namespace quorva::cmd {
namespace {

using ::testing::Contains;

// The fewest and the most positional arguments the rule lets through, so a
// reader takes both sides of an optional argument.
std::vector<std::size_t> argumentCounts(const cli::ArgRule& rule) {
  const auto n = static_cast<std::size_t>(rule.n);
  switch (rule.kind) {
    case cli::ArgRule::Kind::any:
      return {0, 3};
    case cli::ArgRule::Kind::exactly:
      return {n};
    case cli::ArgRule::Kind::atMost:
      return {0, n};
  }
  return {0};
}

void collect(cli::Command& command, std::vector<cli::Command*>& into) {
  into.push_back(&command);
  for (const auto& child : command.children()) collect(*child, into);
}

// A flag a command never declared used to read as empty, so a misspelt or
// forgotten flag went unnoticed: every command's options reader runs here over
// an invocation of exactly the flags the command accepts.
TEST(CommandTree, EveryCommandReadsOnlyTheFlagsItAccepts) {
  std::ostringstream out, err;
  std::istringstream in;
  Context ctx{
      .out = out,
      .err = err,
      .in = in,
      .getenv = [](std::string_view) -> std::optional<std::string> { return std::nullopt; },
      .homeDir = []() -> Result<std::filesystem::path> { return fail("no home here"); },
      .cwd = "/nonexistent-quorva-test",
      .now = [] { return std::chrono::system_clock::time_point{}; },
      .openBrowser = [](const std::string&) -> Result<> { return fail("no browser here"); },
  };
  auto root = newRootCommand(ctx);
  std::vector<cli::Command*> commands;
  collect(*root, commands);

  std::vector<std::string> checked;
  for (cli::Command* command : commands) {
    if (!command->body) continue;
    SCOPED_TRACE(command->path());
    ASSERT_TRUE(command->readOptions) << "a command with a body declares what it reads";
    for (std::size_t count : argumentCounts(command->args)) {
      auto line = cli::parseFlags(cli::flagsOf(*command), {});
      ASSERT_TRUE(line.has_value()) << line.error().message;
      line->positionals.assign(count, "x");
      const cli::ParsedInvocation invocation(*root, *command, std::move(*line), out, err);
      try {
        command->readOptions(invocation);
      } catch (const std::logic_error& e) {
        ADD_FAILURE() << e.what();
      }
    }
    checked.push_back(command->path());
  }
  EXPECT_THAT(checked, Contains("quorva theme dev"));
  EXPECT_THAT(checked, Contains("quorva auth login"));
  EXPECT_THAT(checked, Contains("quorva store use"));
}

}  // namespace
}  // namespace quorva::cmd
