// Completion candidates and the scripts that ask for them.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "cli/builtins.h"
#include "sample_tree.h"

namespace quorva::cli {
namespace {

using test::SampleTree;
using Words = std::vector<std::string>;

// The last word is the one being completed, and an empty word asks for everything. Candidates come
// sorted, hidden commands are left out, and flags are offered only when the word starts with '-'.
// A single '-' adds the shorthands.
TEST(Completion, Candidates) {
  struct Case {
    const char* name;
    Words words;
    Words want;
  };
  // A flag that takes a value swallows the next word, so '-s theme' leaves completion at the root.
  // When the current word is such a value, a positional or follows '--', the list is empty.
  std::vector<Case> cases = {
      {"root commands, hidden left out", {""}, {"completion", "fail", "help", "quiet", "store", "theme"}},
      {"no words at all", {}, {"completion", "fail", "help", "quiet", "store", "theme"}},
      {"prefix", {"th"}, {"theme"}},
      {"subcommands", {"theme", ""}, {"dev", "info", "push", "rename"}},
      {"after a persistent flag and its value", {"-s", "x", "theme", "p"}, {"push"}},
      {"after a flag whose value names a command",
       {"-s", "theme", ""},
       {"completion", "fail", "help", "quiet", "store", "theme"}},
      {"long flags with inherited ones",
       {"theme", "push", "--"},
       {"--dir", "--environment", "--help", "--json", "--store"}},
      {"long flag prefix", {"theme", "push", "--d"}, {"--dir"}},
      {"single dash adds shorthands",
       {"store", "transfer", "-"},
       {"--email", "--environment", "--help", "--store", "-e", "-h", "-s"}},
      {"version only at the root", {"--v"}, {"--version"}},
      {"no version below", {"theme", "--v"}, {}},
      {"a flag's value is left to the shell", {"theme", "push", "--dir", ""}, {}},
      {"a shorthand's value is left to the shell", {"theme", "push", "-s", ""}, {}},
      {"after a boolean the commands come back", {"theme", "--help", "p"}, {"push"}},
      {"value given with =", {"theme", "push", "--dir=x"}, {}},
      {"positional of a leaf", {"theme", "rename", ""}, {}},
      {"after a stray word no commands", {"theme", "foo", ""}, {}},
      {"after -- no flags", {"theme", "push", "--", "--"}, {}},
      {"help completes command paths", {"help", "theme", "r"}, {"rename"}},
      {"help with an unknown path", {"help", "nope", ""}, {}},
      {"shell subcommands", {"completion", ""}, {"bash", "fish", "zsh"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own tree, so no earlier run can change what the next case sees.
    SampleTree tree;
    tree.run({"--help"});  // adds the builtins
    EXPECT_EQ(completions(tree.root(), c.words), c.want);
  }
}

TEST(Completion, HiddenCommandPrintsCandidatesWithoutParsingFlags) {
  SampleTree tree;
  // __complete takes the words raw, so '--j' is completed rather than rejected as an unknown flag.
  // Candidates are printed one per line with nothing on stderr.
  auto o = tree.run({"__complete", "theme", "push", "--j"});
  ASSERT_TRUE(o.result.has_value()) << o.result.error().message;
  EXPECT_EQ(o.out, "--json\n");
  EXPECT_EQ(o.err, "");

  o = tree.run({"__complete", "theme", ""});
  EXPECT_EQ(o.out, "dev\ninfo\npush\nrename\n");
}

TEST(Completion, ShellCommandsPrintTheirScripts) {
  SampleTree tree;
  // Each script is only checked to call back through 'tool __complete'. The bash script is also
  // compared whole with bashCompletionScript.
  for (const char* shell : {"bash", "zsh", "fish"}) {
    SCOPED_TRACE(shell);
    auto o = tree.run({"completion", shell});
    ASSERT_TRUE(o.result.has_value());
    EXPECT_NE(o.out.find("tool __complete"), std::string::npos);
  }
  EXPECT_EQ(tree.run({"completion", "bash"}).out, bashCompletionScript("tool"));
  // The shell subcommands take no arguments, so an extra word fails with the argument-count
  // message.
  auto extra = tree.run({"completion", "bash", "extra"});
  ASSERT_FALSE(extra.result.has_value());
  EXPECT_EQ(extra.result.error().message, "accepts 0 arg(s), received 1");
}

TEST(Completion, BashScriptIsValidBash) {
  // The pid in the file name keeps test processes that run at the same time from writing to one
  // file.
  auto path = std::filesystem::temp_directory_path() / ("cli_completion_" + std::to_string(::getpid()) + ".bash");
  std::ofstream(path) << bashCompletionScript("tool");
  // bash -n parses the script without executing it, and stdin from /dev/null keeps it from reading
  // the terminal. A bash must be on PATH, and a status of 0 means the parse succeeded.
  int status = std::system(("bash -n '" + path.string() + "' </dev/null").c_str());
  std::filesystem::remove(path);
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace quorva::cli
