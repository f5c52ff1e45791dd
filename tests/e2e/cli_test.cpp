// The command line as a user meets it: the built binary, a cleared
// environment, a temporary HOME. Help, version, unknown commands and their
// suggestions, argument rules, flag errors, what goes to which stream, the
// exit status, and the completion scripts run by a real shell.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "e2e_fixture.h"

namespace quorva {
namespace {

namespace fs = std::filesystem;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using Args = std::vector<std::string>;

// Adds a way to run shell scripts, used to load the completion scripts into real shells.
class CliE2ETest : public testkit::BinaryTest {
 protected:
  // Runs a bash script in the scratch directory; returns its stdout, or "exit <n>" text on failure.
  std::string bash(const std::string& script) const {
    testkit::writeFile(dir / "script.bash", script);
    // Stdout and stderr go together into script.out, and stdin is /dev/null, so a shell that waits
    // for input ends at once.
    std::string cmd = "bash --norc --noprofile '" + (dir / "script.bash").string() + "' >'" +
                      (dir / "script.out").string() + "' 2>&1 </dev/null";
    int status = std::system(cmd.c_str());
    std::string out = testkit::readFile(dir / "script.out");
    // std::system returns a wait status. Anything but a normal exit 0 is folded into the returned
    // text along with the raw status, so a failed comparison shows what the shell printed.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "exit " + std::to_string(status) + ": " + out;
    return out;
  }
};

// The topics beside the commands: each names what it is about, `help --help`
// lists them, and a topic that does not exist is an error as before.
TEST_F(CliE2ETest, HelpTopics) {
  struct Case {
    std::string topic;
    std::vector<std::string> mentions;
  };
  for (const Case& c : std::vector<Case>{
           {"environment", {"QUORVA_TOKEN", "QUORVA_STORE", "QUORVA_API_URL", "QUORVA_DEBUG", "NO_COLOR", "HOME",
                            "Bearer ***", "https://api.quorva.dev"}},
           {"config", {"~/.quorva/config.json", "0600", "active_store", "quorva.toml", "[environments.development]",
                       "1. --store", "2. QUORVA_STORE, else the credentials file's active_store",
                       "3. the chosen environment's store in quorva.toml"}},
           {"ignore", {".quorvaignore", ".git  node_modules  .quorva  .DS_Store  Thumbs.db", "*.map"}},
       }) {
    SCOPED_TRACE(c.topic);
    auto r = quorva({"help", c.topic});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // Only substrings are checked: a page may grow, but each listed fact must stay.
    for (const auto& m : c.mentions) EXPECT_THAT(r.out, HasSubstr(m));
  }
  // help --help names each topic with its one-line summary, in alphabetical order.
  EXPECT_THAT(quorva({"help", "--help"}).out,
              HasSubstr("Additional help topics:\n"
                        "  config        The credentials file, quorva.toml, and which store a command uses\n"
                        "  environment   The environment variables quorva reads\n"
                        "  ignore        The theme files left out, and .quorvaignore\n"));
  // A misspelt topic gets no suggestion: the run exits 1 with the message as the last line of
  // stderr.
  auto r = quorva({"help", "environs"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, EndsWith("\nunknown help topic \"environs\"\n"));
}

TEST_F(CliE2ETest, NoArgumentsPrintsTheRootHelp) {
  auto r = quorva({});
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.out, StartsWith("Quorva CLI is the developer tool for the Quorva e-commerce platform.\n\n"
                                "Build themes locally with hot-reload"));
  EXPECT_THAT(r.out, HasSubstr("  quorva app info          Show the linked app's server-side state\n\n"
                               "Usage:\n  quorva [command]\n"));
  EXPECT_THAT(r.out, HasSubstr("Available Commands:\n"
                               "  app          Build, deploy, and manage Quorva apps\n"
                               "  auth         Manage authentication\n"
                               "  completion   Print a shell completion script\n"
                               "  help         Help about any command\n"
                               "  store        Manage dev stores\n"
                               "  theme        Manage theme files\n"));
  EXPECT_THAT(r.out, HasSubstr("  -s, --store string         Dev store (ID or subdomain)\n"
                               "  -v, --version              version for quorva\n"));
  EXPECT_EQ(r.err, "");
  // Both spellings print byte for byte what the bare command prints.
  EXPECT_EQ(quorva({"--help"}).out, r.out);
  EXPECT_EQ(quorva({"help"}).out, r.out);
}

TEST_F(CliE2ETest, UnknownCommandAtTheRoot) {
  struct Case {
    Args args;
    std::string message;
  };
  // Only close words get a suggestion: "foo" gets none, while "stor" and "them" get one each. A
  // persistent flag with its value before the word does not change that.
  std::vector<Case> cases = {
      {{"foo"}, "unknown command \"foo\" for \"quorva\""},
      {{"stor"}, "unknown command \"stor\" for \"quorva\"\n\nDid you mean this?\n\tstore\n"},
      {{"-s", "mystore", "them", "push"}, "unknown command \"them\" for \"quorva\"\n\nDid you mean this?\n\ttheme\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    auto r = quorva(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // Stderr holds "Error: " with the message, the hint to --help, then the message alone as the
    // last line; stdout stays empty.
    EXPECT_EQ(r.err, "Error: " + c.message + "\nRun 'quorva --help' for usage.\n" + c.message + "\n");
  }
}

TEST_F(CliE2ETest, UnknownWordBelowAGroupShowsTheGroupsHelp) {
  // Below a group an unknown word is no error: the run exits 0 and prints the group's help on
  // stdout, identical to theme --help.
  auto r = quorva({"theme", "foo"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_THAT(r.out, StartsWith("Manage theme files\n\nUsage:\n  quorva theme [command]\n\nAvailable Commands:\n"
                                "  check       Validate theme structure and Liquid syntax\n"));
  EXPECT_EQ(quorva({"theme", "--help"}).out, r.out);
}

TEST_F(CliE2ETest, VersionOnTheRootOnly) {
  for (const char* flag : {"-v", "--version"}) {
    auto r = quorva({flag});
    EXPECT_EQ(r.status, 0);
    // QUORVA_VERSION is joined to the literals at compile time, so the build must define it as a
    // string literal.
    EXPECT_EQ(r.out, "quorva version " QUORVA_VERSION "\n");
    EXPECT_EQ(r.err, "");
  }
  // A subcommand rejects --version like any unknown flag, with the usage printed between the two
  // copies of the message.
  auto r = quorva({"theme", "push", "--version"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_THAT(r.err, StartsWith("Error: unknown flag: --version\nUsage:\n  quorva theme push [flags]\n"));
  EXPECT_THAT(r.err, EndsWith("\nunknown flag: --version\n"));
}

// Argument rules, flag errors and required flags are reported before the gate:
// neither the (broken) credentials file nor the platform is consulted.
TEST_F(CliE2ETest, ParserErrorsComeBeforeCredentialsAndTheNetwork) {
  // The platform runs and the credentials file is broken, so any config read or request would show
  // up as a parse error or a recorded request.
  platform.start();
  testkit::writeFile(dir / "home" / ".quorva" / "config.json", "{ not json");
  // Token, address and store are all set, so nothing but the parser can stop these runs.
  std::map<std::string, std::string> env = {
      {"QUORVA_API_URL", platform.url()}, {"QUORVA_TOKEN", "t0k"}, {"QUORVA_STORE", "store-1"}};
  struct Case {
    Args args;
    std::string usageLine;
    std::string message;
  };
  // The cases cover arity errors, a required flag, unknown long and short flags, flags missing
  // their value, and values of the wrong type. Each comes with the usage line of its own command.
  std::vector<Case> cases = {
      {{"theme", "rename", "abc"}, "quorva theme rename [theme-id] [new-name] [flags]", "accepts 2 arg(s), received 1"},
      {{"theme", "info", "a", "b"}, "quorva theme info [theme-id] [flags]", "accepts at most 1 arg(s), received 2"},
      {{"store", "create"}, "quorva store create [name] [flags]", "accepts 1 arg(s), received 0"},
      {{"app", "link", "a", "b"}, "quorva app link [handle] [flags]", "accepts at most 1 arg(s), received 2"},
      {{"store", "transfer"}, "quorva store transfer [flags]", "required flag(s) \"email\" not set"},
      {{"theme", "push", "--bogus"}, "quorva theme push [flags]", "unknown flag: --bogus"},
      {{"theme", "push", "-x"}, "quorva theme push [flags]", "unknown shorthand flag: 'x' in -x"},
      {{"theme", "push", "--dir"}, "quorva theme push [flags]", "flag needs an argument: --dir"},
      {{"theme", "push", "-s"}, "quorva theme push [flags]", "flag needs an argument: 's' in -s"},
      {{"theme", "dev", "--port", "abc"},
       "quorva theme dev [flags]",
       "invalid argument \"abc\" for \"--port\" flag: not an integer"},
      {{"theme", "push", "--json=maybe"},
       "quorva theme push [flags]",
       "invalid argument \"maybe\" for \"--json\" flag: not a boolean (use true or false)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    auto r = quorva(c.args, env);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(r.err, StartsWith("Error: " + c.message + "\nUsage:\n  " + c.usageLine + "\n"));
    EXPECT_THAT(r.err, HasSubstr("\nGlobal Flags:\n  -e, --environment string"));
    EXPECT_THAT(r.err, EndsWith("\n\n" + c.message + "\n"));
  }
  // No case reached the platform.
  EXPECT_TRUE(platform.requests().empty());
}

// A failure inside a body (here the gate without a login) takes the same road:
// the message after "Error:" with the usage, then alone as the last line.
TEST_F(CliE2ETest, BodyErrorsPrintTheMessageTwiceOnStderr) {
  // With no credentials and no token, the gate fails inside the command's body.
  auto r = quorva({"store", "list"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  ASSERT_THAT(r.err, StartsWith("Error: "));
  auto usage = r.err.find("\nUsage:\n  quorva store list [flags]\n");
  ASSERT_NE(usage, std::string::npos) << r.err;
  // 7 is the length of "Error: ", so the message runs from there up to the usage block; for
  // "Error: x\nUsage:..." it is "x".
  std::string message = r.err.substr(7, usage - 7);
  EXPECT_FALSE(message.empty());
  // The same message closes stderr after a blank line.
  EXPECT_THAT(r.err, EndsWith("\n\n" + message + "\n"));
}

TEST_F(CliE2ETest, PersistentFlagsAreAcceptedEverywhere) {
  std::vector<Args> paths = {
      {}, {"help"}, {"theme"}, {"theme", "check"}, {"auth", "whoami"}, {"store", "list"}, {"completion", "bash"}};
  for (auto args : paths) {
    std::string name = args.empty() ? "root" : args.back();
    SCOPED_TRACE(name);
    // -e and -s with their values go after the path, then --help, so every level must accept both
    // flags and still print its help.
    args.insert(args.end(), {"-e", "staging", "-s", "mystore", "--help"});
    auto r = quorva(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_THAT(r.out, HasSubstr("Usage:\n"));
  }
  // Outside the gate they change nothing.
  auto plain = quorva({"completion", "bash"});
  // Flags are placed before and inside the path; the printed script must still equal the plain
  // one.
  auto flagged = quorva({"-e", "staging", "completion", "-s", "mystore", "bash"});
  EXPECT_EQ(flagged.status, 0);
  EXPECT_EQ(flagged.out, plain.out);
}

TEST_F(CliE2ETest, CompleteCommandListsCandidates) {
  // "--" lists every flag of theme push, sorted one per line, including the persistent ones and
  // --help.
  auto r = quorva({"__complete", "theme", "push", "--"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "--dir\n--dry-run\n--environment\n--help\n--json\n--only-changed\n--safe\n--store\n");
  r = quorva({"__complete", "st"});
  EXPECT_EQ(r.out, "store\n");
}

TEST_F(CliE2ETest, BashCompletionCompletesCommandsAndFlags) {
  auto script = quorva({"completion", "bash"});
  ASSERT_EQ(script.status, 0);
  testkit::writeFile(dir / "quorva.bash", script.out);
  // bash -n only parses the script, and success with no output yields "".
  EXPECT_EQ(bash("bash -n '" + (dir / "quorva.bash").string() + "'\n"), "");

  std::string source = "source '" + (dir / "quorva.bash").string() + "'\n";
  // Sourcing registers _quorva_complete for quorva with -o default, so bash falls back to file
  // names when the function offers nothing.
  EXPECT_EQ(bash(source + "complete -p quorva\n"), "complete -o default -F _quorva_complete quorva\n");

  // Drive the completion function the way readline does, with the built binary as the command word.
  std::string prelude = source +
                        "complete_line() {\n"
                        "  COMP_WORDS=(\"" +
                        testkit::binaryPath() +
                        "\" \"$@\")\n"
                        "  COMP_CWORD=$#\n"
                        "  COMPREPLY=()\n"
                        "  _quorva_complete\n"
                        "  printf '%s\\n' \"${COMPREPLY[@]}\"\n"
                        "}\n";
  // complete_line puts the binary path and each case's words into COMP_WORDS. COMP_CWORD=$# points
  // at the last word, the one being completed, and COMPREPLY is printed one entry per line.
  struct Case {
    const char* name;
    std::string words;  // as bash words
    std::string want;
  };
  // '' passes an empty word to complete. An expected lone "\n" is printf running once with an
  // empty COMPREPLY: the function offers nothing and bash falls back to file names.
  std::vector<Case> cases = {
      {"first word", "th", "theme\n"},
      {"all commands", "''", "app\nauth\ncompletion\nhelp\nstore\ntheme\n"},
      {"subcommands", "theme pu", "publish\npull\npush\n"},
      {"own flags", "theme check --p", "--path\n"},
      {"after a persistent flag", "-s mystore store li", "list\n"},
      {"a flag's value falls back to files", "theme check --path ''", "\n"},
      {"so does one after = (readline splits there)", "theme check --path = ''", "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(bash(prelude + "complete_line " + c.words + "\n"), c.want);
  }
}

bool shellInstalled(const std::string& shell) {
  // Runs under /bin/sh via std::system; status 0 means the shell is on PATH.
  return std::system(("command -v " + shell + " >/dev/null 2>&1").c_str()) == 0;
}

TEST_F(CliE2ETest, ZshScriptParses) {
  if (!shellInstalled("zsh")) GTEST_SKIP() << "zsh not installed";
  auto script = quorva({"completion", "zsh"});
  ASSERT_EQ(script.status, 0);
  testkit::writeFile(dir / "_quorva", script.out);
  // Run through bash() so that zsh's own errors come back in the compared text.
  EXPECT_EQ(bash("zsh -n '" + (dir / "_quorva").string() + "'\n"), "");
}

TEST_F(CliE2ETest, FishCompletesCommandsAndFlags) {
  if (!shellInstalled("fish")) GTEST_SKIP() << "fish not installed";
  auto script = quorva({"completion", "fish"});
  ASSERT_EQ(script.status, 0);
  fs::path file = dir / "quorva.fish";
  testkit::writeFile(file, script.out);
  // fish --no-execute checks the syntax without running the script.
  EXPECT_EQ(bash("fish --no-execute '" + file.string() + "'\n"), "");
  // fish completes without a terminal: `complete -C` prints what a Tab would offer.
  std::string bin = fs::path(testkit::binaryPath()).parent_path().string();
  std::string out = bash("PATH='" + bin + "':$PATH fish --no-config -c 'source " + file.string() +
                         "; complete -C \"quorva th\"; complete -C \"quorva theme check --p\"'\n");
  EXPECT_THAT(out, HasSubstr("theme"));
  EXPECT_THAT(out, HasSubstr("--path"));
}

}  // namespace
}  // namespace quorva
