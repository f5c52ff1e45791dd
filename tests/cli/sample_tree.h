#pragma once
// A small command tree shaped like the real one (a root with persistent
// flags and a version, groups, leaves with each kind of flag and argument
// rule), with bodies that record what they received.

#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/command.h"

namespace quorva::cli::test {

struct Received {
  std::string path;
  std::vector<std::string> args;
  std::map<std::string, std::string> text;  // flagText of every flag asked about
  std::map<std::string, bool> changed;
};

struct Outcome {
  std::string out;
  std::string err;
  Result<> result;
};

class SampleTree {
 public:
  SampleTree();
  Outcome run(const std::vector<std::string>& args);
  Command& root() { return *root_; }
  // The command at `path` ("theme push"), after builtins were added by a run.
  Command& at(const std::string& path);
  std::optional<Received> received;  // set when a body ran

 private:
  std::unique_ptr<Command> root_;
};

}  // namespace quorva::cli::test
