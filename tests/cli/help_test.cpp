// Help, usage and version output.

#include "cli/help.h"

#include <gtest/gtest.h>

#include "sample_tree.h"

namespace quorva::cli {
namespace {

using test::SampleTree;

TEST(Help, LeafLayout) {
  SampleTree tree;
  // Flags are aligned to the longest name, with the value type after the name and a default in
  // parentheses. Persistent flags inherited from the root go under Global Flags. All help text
  // goes to stdout.
  auto o = tree.run({"theme", "push", "--help"});
  ASSERT_TRUE(o.result.has_value());
  EXPECT_EQ(o.out,
            "Upload files\n"
            "\n"
            "Usage:\n"
            "  tool theme push [flags]\n"
            "\n"
            "Flags:\n"
            "      --dir string   Directory to upload (default \".\")\n"
            "  -h, --help         help for push\n"
            "      --json         Output as JSON\n"
            "\n"
            "Global Flags:\n"
            "  -e, --environment string   Environment to use\n"
            "  -s, --store string         Store to use\n");
  EXPECT_EQ(o.err, "");
  // Asking for help must leave received empty, as it must for every help route below.
  EXPECT_FALSE(tree.received.has_value());
}

// A group lists its subcommands and ends with a pointer to per-command help. Its usage line has
// [command] instead of [flags].
TEST(Help, GroupAndRootLayout) {
  SampleTree tree;
  auto o = tree.run({"theme", "-h"});
  ASSERT_TRUE(o.result.has_value());
  EXPECT_EQ(o.out,
            "Manage themes\n"
            "\n"
            "Usage:\n"
            "  tool theme [command]\n"
            "\n"
            "Available Commands:\n"
            "  dev      Serve locally\n"
            "  info     Show a theme\n"
            "  push     Upload files\n"
            "  rename   Rename a theme\n"
            "\n"
            "Flags:\n"
            "  -h, --help   help for theme\n"
            "\n"
            "Global Flags:\n"
            "  -e, --environment string   Environment to use\n"
            "  -s, --store string         Store to use\n"
            "\n"
            "Use \"tool theme [command] --help\" for more information about a command.\n");

  // The root with no words prints its help rather than failing. The long description follows the
  // short one, the builtins appear among the commands, and the persistent flags are listed as its
  // own Flags.
  auto root = tree.run({});
  ASSERT_TRUE(root.result.has_value());
  EXPECT_EQ(root.out,
            "Tool does things.\n"
            "\n"
            "Many things.\n"
            "\n"
            "Usage:\n"
            "  tool [command]\n"
            "\n"
            "Available Commands:\n"
            "  completion   Print a shell completion script\n"
            "  fail         Fails after printing progress\n"
            "  help         Help about any command\n"
            "  quiet        Ends with a status and no message\n"
            "  store        Manage stores\n"
            "  theme        Manage themes\n"
            "\n"
            "Flags:\n"
            "  -e, --environment string   Environment to use\n"
            "  -h, --help                 help for tool\n"
            "  -s, --store string         Store to use\n"
            "  -v, --version              version for tool\n"
            "\n"
            "Use \"tool [command] --help\" for more information about a command.\n");
}

// Every way of asking for a command's help prints the same text on stdout and succeeds.
TEST(Help, AllRoutesAgree) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string command;
  };
  // command is the path from the root, with "" meaning the root itself. Output is compared with
  // helpText of that command rather than repeating the layouts above. Unknown words below a group,
  // a false --help, and -v together with --help all end in help.
  std::vector<Case> cases = {
      {"root alone", {}, ""},
      {"root --help", {"--help"}, ""},
      {"help command alone", {"help"}, ""},
      {"help command with a path", {"help", "theme", "rename"}, "theme rename"},
      {"-h on a leaf", {"theme", "rename", "-h"}, "theme rename"},
      {"help before the argument rule", {"theme", "rename", "--help"}, "theme rename"},
      {"help before required flags", {"store", "transfer", "--help"}, "store transfer"},
      {"help wins over version", {"-v", "--help"}, ""},
      {"--help=false leaves the group's own help", {"theme", "--help=false"}, "theme"},
      {"unknown word below a group", {"theme", "foo"}, "theme"},
      {"unknown words with flags below a group", {"store", "foo", "bar", "-s", "x"}, "store"},
      {"help of help", {"help", "help"}, "help"},
      {"words after -- are positionals, not commands", {"--", "theme"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SampleTree tree;
    auto o = tree.run(c.args);
    ASSERT_TRUE(o.result.has_value()) << o.result.error().message;
    EXPECT_EQ(o.out, helpText(tree.at(c.command)));
    EXPECT_EQ(o.err, "");
    EXPECT_FALSE(tree.received.has_value());
  }
}

TEST(Help, UnknownTopicIsAnError) {
  SampleTree tree;
  // The error goes to stderr prefixed with "Error: ", followed by the help command's usage and a
  // blank line, while stdout stays empty.
  auto o = tree.run({"help", "theme", "nope"});
  ASSERT_FALSE(o.result.has_value());
  EXPECT_EQ(o.result.error().message, "unknown help topic \"theme nope\"");
  EXPECT_EQ(o.err, "Error: unknown help topic \"theme nope\"\n" + usageText(tree.at("help")) + "\n");
  EXPECT_EQ(o.out, "");
}

// A command with both a body and subcommands gets two usage lines: one with its arguments and
// flags, and one for its subcommands.
TEST(Help, LeafWithArgumentsAndSubcommandsShowsBothUsageLines) {
  Command root("r", "");
  auto parent = std::make_unique<Command>("run [file]", "Runs");
  // Giving run a body is what makes it runnable alongside sub.
  parent->body = [](const Invocation&) -> Result<> { return {}; };
  parent->add(std::make_unique<Command>("sub", "A sub"));
  root.add(std::move(parent));
  std::ostringstream out, err;
  ASSERT_TRUE(execute(root, {"run", "-h"}, out, err));
  EXPECT_NE(out.str().find("Usage:\n  r run [file] [flags]\n  r run [command]\n"), std::string::npos) << out.str();
}

TEST(Version, OnTheRootOnly) {
  // The version prints as "<name> version <version>" and still works after other persistent flags.
  for (std::vector<std::string> args : {std::vector<std::string>{"--version"}, {"-v"}, {"-s", "x", "-v"}}) {
    SampleTree tree;
    auto o = tree.run(args);
    ASSERT_TRUE(o.result.has_value());
    EXPECT_EQ(o.out, "tool version 1.2.3\n");
    EXPECT_EQ(o.err, "");
  }
  // Without a version the root has no such flag.
  Command root("bare", "");
  root.add(std::make_unique<Command>("x", ""));
  std::ostringstream out, err;
  // Without root.version set, --version is rejected like any unknown flag.
  auto r = execute(root, {"--version"}, out, err);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "unknown flag: --version");
}

// The entry point answers help and version before it builds the standard
// streams: what it prints must be what a full run prints, and it must leave to
// the full run everything else, errors included.
TEST(Help, AnsweredWithoutRunningExactlyAsARunWouldPrint) {
  struct Case {
    std::vector<std::string> args;
    bool answered;
  };
  // Only routes that print from the command tree alone are answered. The help command has a body,
  // and bad words, flags and values must stay with the full run so their errors are reported the
  // same way.
  const std::vector<Case> cases = {
      {{}, true},
      {{"--help"}, true},
      {{"-h"}, true},
      {{"--version"}, true},
      {{"-s", "x", "-v"}, true},
      {{"theme"}, true},
      {{"theme", "rename", "-h"}, true},
      {{"store", "transfer", "--help"}, true},
      {{"-v", "--help"}, true},
      {{"theme", "foo"}, true},
      {{"help"}, false},              // a body prints it
      {{"help", "theme"}, false},
      {{"theme", "rename", "a", "b"}, false},
      {{"nope"}, false},              // an error: the full run reports it
      {{"--nope"}, false},
      {{"theme", "rename", "--help=maybe"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    SampleTree answering;
    auto answer = answerWithoutRunning(answering.root(), c.args);
    ASSERT_EQ(answer.has_value(), c.answered);
    // Answering must never run a command's body, whether or not an answer is given.
    EXPECT_FALSE(answering.received.has_value());
    if (!answer) continue;
    SampleTree running;
    auto o = running.run(c.args);
    ASSERT_TRUE(o.result.has_value());
    // The answer must match, byte for byte, what a full run on a fresh tree prints.
    EXPECT_EQ(*answer, o.out);
    EXPECT_EQ(o.err, "");
  }
}

// Builtins are added on a run, so a second run on the same tree must find them already there and
// not add help again.
TEST(Builtins, AddedOnceAcrossRuns) {
  SampleTree tree;
  tree.run({});
  auto o = tree.run({});
  std::size_t count = 0;
  for (const auto& c : tree.root().children()) count += c->name() == "help";
  EXPECT_EQ(count, 1U);
  // find and rfind agree only if the help line appears exactly once in the root's help.
  EXPECT_EQ(o.out.find("\n  help "), o.out.rfind("\n  help "));
}

// A group whose commands are added on first look: the root's help and the
// version never build them, anything that goes below the group sees them in
// their place, and they are built once.
TEST(Builtins, GroupsFilledWhenFirstLookedBelow) {
  Command root("tool", "A tool");
  root.version = "1.0";
  int fills = 0;
  auto group = std::make_unique<Command>("theme", "Themes");
  // addLater registers a filler, which the counter shows running at most once, when something
  // first looks below the group.
  group->addLater([&fills](Command& g) {
    ++fills;
    g.add(std::make_unique<Command>("push", "Upload"));
    g.add(std::make_unique<Command>("pull", "Download"));
  });
  Command& theme = root.add(std::move(group));
  std::ostringstream out, err;
  // Root help lists theme by its own description and the version never descends, so neither run
  // fills the group.
  ASSERT_TRUE(execute(root, {"--help"}, out, err));
  ASSERT_TRUE(execute(root, {"--version"}, out, err));
  EXPECT_EQ(fills, 0);
  // Adding a child also counts as looking below: the filler runs first, so the promised children
  // keep their places ahead of open.
  theme.add(std::make_unique<Command>("open", "Open"));  // after the promised ones
  EXPECT_EQ(fills, 1);
  std::vector<std::string> names;
  for (const auto& c : theme.children()) names.push_back(c->name());
  EXPECT_EQ(names, (std::vector<std::string>{"push", "pull", "open"}));
  // find on the filled group sees the filled children without running the filler again.
  ASSERT_NE(root.find("theme")->find("pull"), nullptr);
  EXPECT_EQ(fills, 1);
}

}  // namespace
}  // namespace quorva::cli
