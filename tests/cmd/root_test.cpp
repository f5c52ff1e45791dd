// The real command tree as a whole: what every command reads of its invocation.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/flags.h"
#include "cli/help.h"
#include "cli/invocation.h"
#include "cli/man_page.h"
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

// A context to build the tree with; no body runs, so nothing in it is reached.
struct TreeContext {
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
};

// A flag a command never declared used to read as empty, so a misspelt or
// forgotten flag went unnoticed: every command's options reader runs here over
// an invocation of exactly the flags the command accepts.
TEST(CommandTree, EveryCommandReadsOnlyTheFlagsItAccepts) {
  TreeContext t;
  auto& out = t.out;
  auto& err = t.err;
  auto root = newRootCommand(t.ctx);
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

std::set<std::string> longFlags(const std::string& text) {
  static const std::regex flag("--([a-z][a-z-]*)");
  std::set<std::string> out;
  for (std::sregex_iterator it(text.begin(), text.end(), flag), end; it != end; ++it) out.insert((*it)[1]);
  return out;
}

// The manual pages are written from the same tree: each page names exactly
// the flags its command's --help names, inherited ones included.
TEST(CommandTree, EachManPageNamesTheFlagsOfItsCommandsHelp) {
  TreeContext t;
  auto root = newProgramTree(t.ctx);
  const auto pages = cli::manPages(*root);
  std::vector<cli::Command*> commands;
  collect(*root, commands);
  std::map<std::string, const cli::Command*> byPage;
  for (const cli::Command* c : commands) {
    std::string name = c->path();
    std::ranges::replace(name, ' ', '-');
    byPage[name] = c;
  }
  for (const auto& page : pages) {
    SCOPED_TRACE(page.name);
    ASSERT_TRUE(byPage.contains(page.name));
    std::string text = page.text;
    for (std::size_t at; (at = text.find("\\-")) != std::string::npos;) text.replace(at, 2, "-");
    EXPECT_EQ(longFlags(text), longFlags(cli::helpText(*byPage[page.name])));
  }
  EXPECT_GT(pages.size(), 30u);
}

}  // namespace
}  // namespace quorva::cmd
