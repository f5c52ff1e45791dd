/*
 * Builds the command tree the CLI tests run against. The root "tool" has a version and two
 * persistent flags. The theme group has leaves covering each flag type and argument rule, the
 * store group has required flags, and two leaves end in an error or a silent exit. Recording
 * leaves copy their path, positionals and the text and changed state of chosen flags into the
 * tree's received slot, so a test can see whether a body ran and what it got. run clears that
 * slot, executes, and returns captured stdout, stderr and the result; at walks a space-separated
 * path from the root.
 */
#include "sample_tree.h"

#include <sstream>
#include <stdexcept>

namespace quorva::cli::test {

namespace {

// The body captures sink by reference and watched by value, so sink must outlive the command; here
// it is the owning tree's received member. Only the names in watched are read, because flagText
// throws for a name the command does not have.
std::unique_ptr<Command> leaf(const char* use, const char* shortHelp, std::optional<Received>& sink,
                              std::vector<std::string> watched) {
  auto c = std::make_unique<Command>(use, shortHelp);
  c->body = [&sink, watched](const Invocation& inv) -> Result<> {
    Received r{inv.command().path(), inv.args(), {}, {}};
    for (const auto& name : watched) {
      r.text[name] = inv.flagText(name);
      r.changed[name] = inv.flagChanged(name);
    }
    sink = r;
    return {};
  };
  return c;
}

}  // namespace

SampleTree::SampleTree() {
  root_ = std::make_unique<Command>("tool", "Tool — does things");
  root_->longHelp = "Tool does things.\n\nMany things.";
  root_->version = "1.2.3";
  root_->persistentFlags = {
      {"environment", 'e', FlagType::text, "", "Environment to use"},
      {"store", 's', FlagType::text, "", "Store to use"},
  };

  auto theme = std::make_unique<Command>("theme", "Manage themes");
  auto push = leaf("push", "Upload files", received, {"dir", "json", "store", "environment"});
  push->flags = {
      {"dir", 0, FlagType::text, ".", "Directory to upload"},
      {"json", 0, FlagType::boolean, "false", "Output as JSON"},
  };
  theme->add(std::move(push));
  auto dev = leaf("dev", "Serve locally", received, {"port", "yes", "open", "poll"});
  // The seventh field of poll, "500ms", is the value used when --poll is given alone, while its
  // default stays empty.
  dev->flags = {
      {"port", 0, FlagType::integer, "9292", "Port to listen on"},
      {"poll", 0, FlagType::text, "", "Poll every interval", false, "500ms"},
      {"yes", 'y', FlagType::boolean, "false", "Skip prompts"},
      {"open", 'o', FlagType::boolean, "false", "Open the browser"},
  };
  theme->add(std::move(dev));
  // The first word of the use string is the command's name, which is what at() looks up; the
  // bracketed words are placeholders only.
  auto rename = leaf("rename [theme-id] [new-name]", "Rename a theme", received, {});
  rename->args = ArgRule::exactly(2);
  theme->add(std::move(rename));
  auto info = leaf("info [theme-id]", "Show a theme", received, {});
  info->args = ArgRule::atMost(1);
  theme->add(std::move(info));

  auto store = std::make_unique<Command>("store", "Manage stores");
  auto transfer = leaf("transfer", "Transfer a store", received, {"email"});
  transfer->flags = {{"email", 0, FlagType::text, "", "Client's email address (required)", true}};
  store->add(std::move(transfer));
  auto use = leaf("use [store-id]", "Select a store", received, {});
  use->args = ArgRule::exactly(1);
  use->flags = {{"email", 0, FlagType::text, "", "Required too", true}, {"alias", 0, FlagType::text, "", "", true}};
  store->add(std::move(use));

  auto fails = std::make_unique<Command>("fail", "Fails after printing progress");
  // Reports how many positionals it got, so "fail a b" yields the error "boom: 2".
  fails->body = [](const Invocation& inv) -> Result<> { return fail("boom: " + std::to_string(inv.args().size())); };
  auto quiet = std::make_unique<Command>("quiet", "Ends with a status and no message");
  quiet->body = [](const Invocation&) -> Result<> { return silentExit(3); };

  root_->add(std::move(theme));
  root_->add(std::move(store));
  root_->add(std::move(fails));
  root_->add(std::move(quiet));
}

Outcome SampleTree::run(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  // Clearing received first keeps a record left by an earlier run from passing for this one.
  received.reset();
  auto result = execute(*root_, args, out, err);
  return {out.str(), err.str(), result};
}

// An empty path reads no words and returns the root itself.
Command& SampleTree::at(const std::string& path) {
  Command* c = root_.get();
  std::istringstream words(path);
  for (std::string w; words >> w;) {
    // Stops at the first word with no matching child and throws with the whole path in the
    // message.
    c = c->find(w);
    if (c == nullptr) throw std::runtime_error("no command " + path);
  }
  return *c;
}

}  // namespace quorva::cli::test
