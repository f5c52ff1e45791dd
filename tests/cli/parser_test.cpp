// Resolution, flag forms, argument rules, required flags and the error output
// of one invocation, against a small tree of our own.

#include <gtest/gtest.h>

#include <stdexcept>

#include "cli/help.h"
#include "sample_tree.h"

namespace quorva::cli {
namespace {

using test::SampleTree;

using Args = std::vector<std::string>;
using Flags = std::map<std::string, std::string>;

// Each case runs the whole sample tree and checks where the command path stops and which words
// become positionals. Persistent flags may sit before, between or after the command words. A flag
// that takes a value consumes the next word even when it spells a command name. So in "-s theme
// theme push" the first "theme" is the store and the second starts the path.
TEST(Resolve, FindsCommandAndArgumentsWherePersistentFlagsSit) {
  struct Case {
    const char* name;
    Args args;
    std::string path;
    Args positionals;
    // Lists only the flags the case cares about; push records others too, but they are not
    // compared.
    Flags flags;  // subset of what push records
  };
  std::vector<Case> cases = {
      {"plain", {"theme", "push"}, "tool theme push", {}, {{"store", ""}, {"dir", "."}}},
      {"persistent flag before the command words",
       {"-s", "x", "theme", "push"},
       "tool theme push",
       {},
       {{"store", "x"}}},
      {"flag value that names a command",
       {"-s", "theme", "theme", "push"},
       "tool theme push",
       {},
       {{"store", "theme"}}},
      {"long flag with = before words",
       {"--store=theme", "theme", "push"},
       "tool theme push",
       {},
       {{"store", "theme"}}},
      {"flag between command words",
       {"theme", "-e", "staging", "push", "a"},
       "tool theme push",
       {"a"},
       {{"environment", "staging"}}},
      {"interleaved flags and positionals",
       {"theme", "push", "a", "--dir", "d", "b", "--json"},
       "tool theme push",
       {"a", "b"},
       {{"dir", "d"}, {"json", "true"}}},
      {"a command name after the command is a positional",
       {"theme", "push", "theme"},
       "tool theme push",
       {"theme"},
       {}},
      {"double dash ends the flags",
       {"theme", "push", "--", "--dir", "-s"},
       "tool theme push",
       {"--dir", "-s"},
       {{"dir", "."}, {"store", ""}}},
      {"lone dash is a positional", {"theme", "push", "-"}, "tool theme push", {"-"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Builds a new tree per case because a run adds builtins to it and fills received, so one row
    // cannot affect the next.
    SampleTree tree;
    auto o = tree.run(c.args);
    // Streams the failure message so a broken row shows why execute failed, not just that it did.
    ASSERT_TRUE(o.result.has_value()) << o.result.error().message;
    ASSERT_TRUE(tree.received.has_value());
    EXPECT_EQ(tree.received->path, c.path);
    EXPECT_EQ(tree.received->args, c.positionals);
    // map::at throws for a name the body did not record, so a typo in the table fails loudly
    // instead of comparing against an empty string.
    for (const auto& [name, want] : c.flags) EXPECT_EQ(tree.received->text.at(name), want) << name;
    // A successful run must leave stderr empty.
    EXPECT_EQ(o.err, "");
  }
}

// The changed map tells a flag given on the command line from one left at its default.
TEST(Flags, AcceptsTheUsualForms) {
  struct Case {
    const char* name;
    Args args;
    Flags want;
    std::map<std::string, bool> changed;
  };
  // "-1" is taken as the port's value even though it starts with a dash. "=1" counts as true for a
  // boolean. -yo sets both grouped boolean shorthands. With two --port words the last one wins.
  // --poll given without "=" takes its stand-alone value "500ms" and leaves "--port" to be read as
  // the next flag.
  std::vector<Case> cases = {
      {"defaults", {"theme", "dev"}, {{"port", "9292"}, {"yes", "false"}}, {{"port", false}, {"yes", false}}},
      {"long with space", {"theme", "dev", "--port", "8080"}, {{"port", "8080"}}, {{"port", true}}},
      {"long with =", {"theme", "dev", "--port=8080"}, {{"port", "8080"}}, {}},
      {"negative integer", {"theme", "dev", "--port", "-1"}, {{"port", "-1"}}, {}},
      {"boolean alone", {"theme", "dev", "--yes"}, {{"yes", "true"}}, {{"yes", true}}},
      {"boolean =false", {"theme", "dev", "--yes=false"}, {{"yes", "false"}}, {{"yes", true}}},
      {"boolean =true", {"theme", "dev", "--yes=true"}, {{"yes", "true"}}, {}},
      {"boolean =1", {"theme", "dev", "--yes=1"}, {{"yes", "true"}}, {}},
      {"grouped boolean shorthands", {"theme", "dev", "-yo"}, {{"yes", "true"}, {"open", "true"}}, {}},
      {"shorthand boolean =false", {"theme", "dev", "-y=false"}, {{"yes", "false"}}, {}},
      {"later value wins", {"theme", "dev", "--port", "1", "--port", "2"}, {{"port", "2"}}, {}},
      // A text flag that may stand alone takes its bare value, and a value only after "=".
      {"text flag alone", {"theme", "dev", "--poll", "--port", "1"}, {{"poll", "500ms"}, {"port", "1"}}, {{"poll", true}}},
      {"text flag alone with =", {"theme", "dev", "--poll=2s"}, {{"poll", "2s"}}, {{"poll", true}}},
      {"text flag alone not given", {"theme", "dev"}, {{"poll", ""}}, {{"poll", false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SampleTree tree;
    auto o = tree.run(c.args);
    ASSERT_TRUE(o.result.has_value()) << o.result.error().message;
    ASSERT_TRUE(tree.received.has_value());
    for (const auto& [name, want] : c.want) EXPECT_EQ(tree.received->text.at(name), want) << name;
    // Changed is true whenever the flag was given, so "--yes=false" reports changed though its
    // value equals the default.
    for (const auto& [name, want] : c.changed) EXPECT_EQ(tree.received->changed.at(name), want) << name;
  }

  struct TextCase {
    const char* name;
    Args args;
    std::string store;
  };
  // A text shorthand takes its value as the next word, attached (-sx) or after "=". "--store="
  // sets an empty value. A flag that needs a value takes the next word even when that word looks
  // like a flag, so "--json" becomes the store name and json is not set.
  std::vector<TextCase> shorthands = {
      {"separate word", {"theme", "push", "-s", "x"}, "x"},
      {"attached", {"theme", "push", "-sx"}, "x"},
      {"with =", {"theme", "push", "-s=x"}, "x"},
      {"empty with =", {"theme", "push", "--store="}, ""},
      {"value that looks like a flag", {"theme", "push", "--store", "--json"}, "--json"},
  };
  for (const auto& c : shorthands) {
    SCOPED_TRACE(c.name);
    SampleTree tree;
    auto o = tree.run(c.args);
    ASSERT_TRUE(o.result.has_value()) << o.result.error().message;
    EXPECT_EQ(tree.received->text.at("store"), c.store);
  }
}

// Builds its own one-command tree to read flags back typed. "+8080" parses to 8080, and -y alone
// sets true. A second run with no flags falls back to the declared defaults, which are stored as
// text ("9292", "false").
TEST(Flags, IntegerAndBooleanReadBackTyped) {
  Command root("r", "");
  long long port = 0;
  bool yes = false;
  auto leafCmd = std::make_unique<Command>("go", "");
  // Fields in order are: long name, one-letter shorthand (0 for none), type, default as text, and
  // usage string.
  leafCmd->flags = {{"port", 0, FlagType::integer, "9292", ""}, {"yes", 'y', FlagType::boolean, "false", ""}};
  leafCmd->body = [&](const Invocation& inv) -> Result<> {
    port = inv.flagInt("port");
    yes = inv.flagBool("yes");
    return {};
  };
  root.add(std::move(leafCmd));
  // Both runs share these streams; only the values the body read are checked, not the output.
  std::ostringstream out, err;
  ASSERT_TRUE(execute(root, {"go", "--port", "+8080", "-y"}, out, err));
  EXPECT_EQ(port, 8080);
  EXPECT_TRUE(yes);
  ASSERT_TRUE(execute(root, {"go"}, out, err));
  EXPECT_EQ(port, 9292);
  EXPECT_FALSE(yes);
}

// A flag the command never declared is a fault in the program: it must not
// read as empty, as a misspelt name once did.
TEST(Flags, ReadingAnUndeclaredFlagThrows) {
  // Gives root a persistent flag so the loop below can read an inherited name as well as the
  // command's own.
  Command root("r", "");
  root.persistentFlags = {{"store", 's', FlagType::text, "", "Store"}};
  std::string name;
  auto c = std::make_unique<Command>("go", "");
  c->flags = {{"dir", 0, FlagType::text, ".", ""}};
  c->body = [&](const Invocation& inv) -> Result<> {
    (void)inv.flagText(name);
    return {};
  };
  root.add(std::move(c));
  std::ostringstream out, err;
  // Covers the command's own flag, an inherited persistent flag, and help, which go never declares
  // but can still read.
  for (const char* declared : {"dir", "store", "help"}) {
    name = declared;
    EXPECT_TRUE(execute(root, {"go"}, out, err)) << declared;
  }
  // A misspelt name makes flagText throw std::logic_error through execute rather than come back as
  // an error Result.
  name = "dri";
  EXPECT_THROW((void)execute(root, {"go"}, out, err), std::logic_error);
}

// A command's own one-letter form wins; the inherited flag keeps its long name.
TEST(Flags, OwnShorthandShadowsOnlyTheInheritedLetter) {
  // The child reuses the letter 's' already used by the inherited store flag.
  Command root("r", "");
  root.persistentFlags = {{"store", 's', FlagType::text, "", "Store"}};
  std::string size, store;
  auto c = std::make_unique<Command>("go", "");
  c->flags = {{"size", 's', FlagType::text, "", "Size"}};
  c->body = [&](const Invocation& inv) -> Result<> {
    size = inv.flagText("size");
    store = inv.flagText("store");
    return {};
  };
  Command& go = root.add(std::move(c));
  std::ostringstream out, err;
  // "-s 3" sets size because the command's own letter wins, while store stays reachable through
  // --store.
  ASSERT_TRUE(execute(root, {"go", "-s", "3", "--store", "x"}, out, err));
  EXPECT_EQ(size, "3");
  EXPECT_EQ(store, "x");
  // In the usage text, store appears under Global Flags with its shorthand column blank, since 's'
  // now belongs to size.
  EXPECT_NE(usageText(go).find("\nGlobal Flags:\n      --store string   Store\n"), std::string::npos) << usageText(go);
}

// Every error after the command is known: "Error: <msg>", the usage, all on
// stderr; nothing on stdout; the body never runs.
TEST(Errors, ReportedWithUsageOnStderrOnly) {
  // Each row names the command whose usage must follow the message. Suggestions consider inherited
  // flags too, and a name three edits away gets none. --version and -v are known only at the root.
  // An unknown word under a group reports flag errors against that group. The argument count is
  // checked before required flags. Missing required flags are listed in name order. A persistent
  // -s does not satisfy the required email.
  struct Case {
    const char* name;
    Args args;
    std::string command;
    std::string message;
  };
  std::vector<Case> cases = {
      {"unknown long flag", {"theme", "push", "--bogus"}, "theme push", "unknown flag: --bogus"},
      {"unknown long flag with value", {"theme", "push", "--bogus=1"}, "theme push", "unknown flag: --bogus"},
      {"unknown flag near a declared one", {"theme", "push", "--jsno"}, "theme push", "unknown flag: --jsno\n\nDid you mean --json?"},
      {"near an inherited one, with a value", {"theme", "push", "--stor=x"}, "theme push", "unknown flag: --stor\n\nDid you mean --store?"},
      {"the nearest of several", {"theme", "dev", "--pol"}, "theme dev", "unknown flag: --pol\n\nDid you mean --poll?"},
      {"three edits is too far", {"theme", "dev", "--prt-x"}, "theme dev", "unknown flag: --prt-x"},
      {"unknown shorthand", {"theme", "push", "-x"}, "theme push", "unknown shorthand flag: 'x' in -x"},
      {"unknown shorthand in a group", {"theme", "dev", "-yx"}, "theme dev", "unknown shorthand flag: 'x' in -yx"},
      {"long flag missing its value", {"theme", "push", "--dir"}, "theme push", "flag needs an argument: --dir"},
      {"shorthand missing its value", {"theme", "push", "-s"}, "theme push", "flag needs an argument: 's' in -s"},
      {"integer not a number",
       {"theme", "dev", "--port", "abc"},
       "theme dev",
       "invalid argument \"abc\" for \"--port\" flag: not an integer"},
      {"integer with trailing text",
       {"theme", "dev", "--port=80x"},
       "theme dev",
       "invalid argument \"80x\" for \"--port\" flag: not an integer"},
      {"integer empty",
       {"theme", "dev", "--port="},
       "theme dev",
       "invalid argument \"\" for \"--port\" flag: not an integer"},
      {"integer out of range",
       {"theme", "dev", "--port", "99999999999999999999"},
       "theme dev",
       "invalid argument \"99999999999999999999\" for \"--port\" flag: value out of range"},
      {"boolean bad value",
       {"theme", "push", "--json=maybe"},
       "theme push",
       "invalid argument \"maybe\" for \"--json\" flag: not a boolean (use true or false)"},
      {"boolean shorthand bad value",
       {"theme", "dev", "-y=no"},
       "theme dev",
       "invalid argument \"no\" for \"-y, --yes\" flag: not a boolean (use true or false)"},
      {"version below the root", {"theme", "push", "--version"}, "theme push", "unknown flag: --version"},
      {"version shorthand below the root", {"theme", "push", "-v"}, "theme push", "unknown shorthand flag: 'v' in -v"},
      {"bad syntax", {"theme", "push", "---dir"}, "theme push", "bad flag syntax: ---dir"},
      {"flag error at a group", {"theme", "foo", "--bogus"}, "theme", "unknown flag: --bogus"},
      {"flag error at the root", {"--bogus"}, "", "unknown flag: --bogus"},
      {"exact count, too few", {"theme", "rename", "abc"}, "theme rename", "accepts 2 arg(s), received 1"},
      {"exact count, too many", {"theme", "rename", "a", "b", "c"}, "theme rename", "accepts 2 arg(s), received 3"},
      {"at most, too many", {"theme", "info", "a", "b"}, "theme info", "accepts at most 1 arg(s), received 2"},
      {"positionals after -- count",
       {"theme", "info", "a", "--", "b"},
       "theme info",
       "accepts at most 1 arg(s), received 2"},
      {"required flag", {"store", "transfer"}, "store transfer", "required flag(s) \"email\" not set"},
      {"a persistent flag does not stand in for it",
       {"store", "transfer", "-s", "x"},
       "store transfer",
       "required flag(s) \"email\" not set"},
      {"two required flags", {"store", "use", "x"}, "store use", "required flag(s) \"alias\", \"email\" not set"},
      {"argument rule before required flags", {"store", "use"}, "store use", "accepts 1 arg(s), received 0"},
      {"body error", {"fail", "a", "b"}, "fail", "boom: 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SampleTree tree;
    auto o = tree.run(c.args);
    ASSERT_FALSE(o.result.has_value());
    EXPECT_EQ(o.result.error().message, c.message);
    // Expects stderr to be exactly "Error: ", the message, the usage of the row's command and a
    // newline. An empty command string makes at() return the root, because no words are read.
    EXPECT_EQ(o.err, "Error: " + c.message + "\n" + usageText(tree.at(c.command)) + "\n");
    EXPECT_EQ(o.out, "");
    // The body never ran, so received stays empty after the reset in run.
    EXPECT_FALSE(tree.received.has_value());
  }
}

// These rows sit on the limits of the error table: exactly two, zero and one of at most one, and a
// required flag given as "--email=". All must reach the body.
TEST(Errors, ValidCountsAndRequiredFlagsRunTheBody) {
  std::vector<Args> cases = {
      {"theme", "rename", "a", "b"},
      {"theme", "info"},
      {"theme", "info", "a"},
      {"store", "transfer", "--email", "a@example.com"},
      {"store", "transfer", "--email="},  // given, even if empty: the body judges the value
  };
  for (const auto& args : cases) {
    // The last word is enough to tell these rows apart in a failure trace.
    SCOPED_TRACE(args.back());
    SampleTree tree;
    auto o = tree.run(args);
    ASSERT_TRUE(o.result.has_value()) << o.result.error().message;
    EXPECT_TRUE(tree.received.has_value());
  }
}

// quiet returns silentExit(3). The error keeps its kind and exit code, but execute writes nothing
// to either stream, not even usage.
TEST(Errors, SilentExitPrintsNothing) {
  SampleTree tree;
  auto o = tree.run({"quiet"});
  ASSERT_FALSE(o.result.has_value());
  EXPECT_EQ(o.result.error().kind, ErrorKind::silentExit);
  EXPECT_EQ(o.result.error().exitCode, 3);
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.out, "");
}

// Unknown command words are reported against the root, with a pointer to --help in place of the
// usage. Suggestions ignore case and accept prefixes. A swap of two letters counts as two edits.
// Hidden commands are never offered. A --help after the unknown word does not turn the error into
// help. The word is quoted with backslash escapes for the quote and the tab.
TEST(UnknownCommand, AtTheRootWithSuggestionsAndNoUsage) {
  struct Case {
    const char* name;
    Args args;
    std::string message;
  };
  std::vector<Case> cases = {
      {"no suggestion", {"foo"}, "unknown command \"foo\" for \"tool\""},
      {"one edit away", {"stor"}, "unknown command \"stor\" for \"tool\"\n\nDid you mean this?\n\tstore\n"},
      {"case is ignored", {"THEME"}, "unknown command \"THEME\" for \"tool\"\n\nDid you mean this?\n\ttheme\n"},
      {"prefix", {"th"}, "unknown command \"th\" for \"tool\"\n\nDid you mean this?\n\ttheme\n"},
      {"transposition is two edits", {"hlep"}, "unknown command \"hlep\" for \"tool\"\n\nDid you mean this?\n\thelp\n"},
      {"prefix and one edit", {"quie"}, "unknown command \"quie\" for \"tool\"\n\nDid you mean this?\n\tquiet\n"},
      {"three edits is too far", {"thxxx"}, "unknown command \"thxxx\" for \"tool\""},
      {"hidden commands are never suggested", {"__compl"}, "unknown command \"__compl\" for \"tool\""},
      {"after flags", {"-s", "x", "stor"}, "unknown command \"stor\" for \"tool\"\n\nDid you mean this?\n\tstore\n"},
      {"even with --help", {"foo", "--help"}, "unknown command \"foo\" for \"tool\""},
      {"the word is quoted", {"a\"b\tc"}, "unknown command \"a\\\"b\\tc\" for \"tool\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SampleTree tree;
    auto o = tree.run(c.args);
    ASSERT_FALSE(o.result.has_value());
    EXPECT_EQ(o.result.error().message, c.message);
    // Unlike flag errors, this line replaces the usage text with a one-line hint to run 'tool
    // --help'.
    EXPECT_EQ(o.err, "Error: " + c.message + "\nRun 'tool --help' for usage.\n");
    EXPECT_EQ(o.out, "");
  }
}

// Every child within reach of "stor" is listed on its own tab-indented line, sorted by name rather
// than in the order they were added. "shipping" is too far to appear.
TEST(UnknownCommand, SuggestsEveryCloseName) {
  Command root("r", "");
  for (const char* name : {"store", "stare", "shipping", "start"}) {
    auto c = std::make_unique<Command>(name, "");
    c->body = [](const Invocation&) -> Result<> { return {}; };
    root.add(std::move(c));
  }
  std::ostringstream out, err;
  auto r = execute(root, {"stor"}, out, err);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "unknown command \"stor\" for \"r\"\n\nDid you mean this?\n\tstare\n\tstart\n\tstore\n");
}

}  // namespace
}  // namespace quorva::cli
