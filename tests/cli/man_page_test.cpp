// Manual pages written from a command tree.

#include "cli/man_page.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "sample_tree.h"

namespace quorva::cli {
namespace {

using test::SampleTree;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Finds a page by comparing each ManPage's name member. It throws when no page matches, so the
// test fails and names the missing page instead of dereferencing pages.end().
const ManPage& pageNamed(const std::vector<ManPage>& pages, const std::string& name) {
  auto it = std::ranges::find(pages, name, &ManPage::name);
  if (it == pages.end()) throw std::runtime_error("no page " + name);
  return *it;
}

// Each case checks roffEscape's whole output for one input. Hyphens become \-, and a backslash
// becomes \e. A dot gets \& only when it begins the text, so "a.b" is left alone. Apostrophe and
// backquote become named glyphs. Characters past ASCII become \[u...] escapes by code point,
// including code points that need five hex digits.
TEST(ManPage, EscapesWhatRoffWouldReadAsMarkup) {
  struct Case {
    const char* name;
    std::string in;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"plain", "Upload files", "Upload files"},
      {"dashes are minus signs", "--dir -s a-b", "\\-\\-dir \\-s a\\-b"},
      {"backslash", "C:\\x", "C:\\ex"},
      {"a leading dot is no request", ".quorvaignore and a.b", "\\&.quorvaignore and a.b"},
      {"quotes as typed", "it's `quorva`", "it\\(aqs \\(gaquorva\\(ga"},
      {"beyond ASCII", "a \xE2\x80\x94 b", "a \\[u2014] b"},
      {"beyond the first plane", "\xF0\x9F\x98\x80", "\\[u1F600]"},
  };
  for (const auto& c : cases) {
    // Labels any failure with the row's name, so the failing entry in the table can be identified.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(roffEscape(c.in), c.want);
  }
}

// The expected list fixes both the order of the walk and the naming rule: each page name is the
// command path joined with hyphens.
TEST(ManPage, OnePageForTheRootAndEachVisibleCommand) {
  SampleTree tree;
  std::vector<std::string> names;
  for (const auto& page : manPages(tree.root())) names.push_back(page.name);
  // Depth first in name order; the hidden __complete has none.
  EXPECT_THAT(names, ElementsAre("tool", "tool-completion", "tool-completion-bash", "tool-completion-fish",
                                 "tool-completion-zsh", "tool-fail", "tool-help", "tool-quiet", "tool-store",
                                 "tool-store-transfer", "tool-store-use", "tool-theme", "tool-theme-dev",
                                 "tool-theme-info", "tool-theme-push", "tool-theme-rename"));
}

TEST(ManPage, LeafLayout) {
  SampleTree tree;
  auto pages = manPages(tree.root());
  // The full text fixes a leaf's layout. .TH carries the upper-cased page name and "tool" with the
  // root's version. OPTIONS lists the command's own flags by long name, including the added help
  // flag. A text flag that may stand alone shows [=string]. The default shows as "(default 9292)"
  // for port but not for the boolean. Persistent flags inherited from the root go under GLOBAL
  // OPTIONS. SEE ALSO names only the parent.
  EXPECT_EQ(pageNamed(pages, "tool-theme-dev").text,
            ".TH \"TOOL\\-THEME\\-DEV\" \"1\" \"\" \"tool 1.2.3\" \"User Commands\"\n"
            ".SH NAME\n"
            "tool\\-theme\\-dev \\- Serve locally\n"
            ".SH SYNOPSIS\n"
            ".PP\n"
            "\\fBtool theme dev\\fR [flags]\n"
            ".SH DESCRIPTION\n"
            "Serve locally\n"
            ".SH OPTIONS\n"
            ".TP\n"
            "\\fB\\-h\\fR, \\fB\\-\\-help\\fR\n"
            "help for dev\n"
            ".TP\n"
            "\\fB\\-o\\fR, \\fB\\-\\-open\\fR\n"
            "Open the browser\n"
            ".TP\n"
            "\\fB\\-\\-poll\\fR[=\\fIstring\\fR]\n"
            "Poll every interval\n"
            ".TP\n"
            "\\fB\\-\\-port\\fR \\fIint\\fR\n"
            "Port to listen on (default 9292)\n"
            ".TP\n"
            "\\fB\\-y\\fR, \\fB\\-\\-yes\\fR\n"
            "Skip prompts\n"
            ".SH GLOBAL OPTIONS\n"
            ".TP\n"
            "\\fB\\-e\\fR, \\fB\\-\\-environment\\fR \\fIstring\\fR\n"
            "Environment to use\n"
            ".TP\n"
            "\\fB\\-s\\fR, \\fB\\-\\-store\\fR \\fIstring\\fR\n"
            "Store to use\n"
            ".SH SEE ALSO\n"
            "\\fBtool\\-theme\\fR(1)\n");
}

TEST(ManPage, GroupsListTheirCommandsAndTheRootItsTopics) {
  SampleTree tree;
  // Adds one help topic to the root. The checks below expect its heading and body on the root page
  // and nowhere on the group page.
  tree.root().helpTopics = {{"environment", "The variables", "Variables read\n\n  TOOL_X   what it does\n"}};
  auto pages = manPages(tree.root());

  const std::string& theme = pageNamed(pages, "tool-theme").text;
  EXPECT_THAT(theme, HasSubstr(".SH SYNOPSIS\n.PP\n\\fBtool theme\\fR <command> [flags]\n"));
  // A group page adds a COMMANDS section, with one .TP entry per child giving the full path and
  // short help.
  EXPECT_THAT(theme, HasSubstr(".SH COMMANDS\n.TP\n\\fBtool theme dev\\fR\nServe locally\n"));
  // A group's SEE ALSO names its parent first and then each child, separated by commas.
  EXPECT_THAT(theme, HasSubstr(".SH SEE ALSO\n\\fBtool\\fR(1),\n\\fBtool\\-theme\\-dev\\fR(1),\n"));

  // Paragraphs are filled; indented lines keep their layout.
  const std::string& root = pageNamed(pages, "tool").text;
  // The blank line in longHelp splits the description into paragraphs joined by .PP.
  EXPECT_THAT(root, HasSubstr(".SH DESCRIPTION\nTool does things.\n.PP\nMany things.\n"));
  // The indented line is wrapped in .nf/.fi so roff keeps its spacing instead of filling it into
  // the paragraph.
  EXPECT_THAT(root, HasSubstr(".SH ENVIRONMENT\nVariables read\n.PP\n.nf\n  TOOL_X   what it does\n.fi\n"));
  EXPECT_THAT(theme, Not(HasSubstr("ENVIRONMENT")));
  // The NAME line uses the root's short help, escaped like any other text.
  EXPECT_THAT(root, HasSubstr("tool \\- Tool \\[u2014] does things\n"));
}

}  // namespace
}  // namespace quorva::cli
