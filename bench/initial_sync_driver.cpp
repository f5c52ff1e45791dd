// Runs the initial sync of `theme dev` on its own, for bench/initial_sync.sh:
//   quorva-bench-initial-sync <api-url> <token> <store> <theme-dir>
// Prints the summary line the session prints and exits 1 if an upload failed.

#include <iostream>

#include "cmd/theme_dev_sync.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: quorva-bench-initial-sync <api-url> <token> <store> <theme-dir>\n";
    return 2;
  }
  const std::filesystem::path theme = std::filesystem::absolute(argv[4]);
  const quorva::ignore::Matcher matcher = quorva::ignore::Load(theme);
  quorva::api::Client client(argv[1], argv[2]);
  quorva::support::LineWriter out(std::cout);
  const auto r = quorva::cmd::initialSync(client, argv[3], theme, matcher, out);
  return r.failed == 0 ? 0 : 1;
}
