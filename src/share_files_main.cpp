// Writes, at build time, the files installed beside the program under share/:
// its manual pages and its shell completion scripts, all from the command tree
// the program itself runs.
//   quorva-share-files <dir>
// writes <dir>/man1/<page>.1 and the completion scripts at their places under
// <dir>/share/ (bash-completion, zsh, fish).

#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/builtins.h"
#include "cli/man_page.h"
#include "cmd/commands.h"
#include "cmd/system_context.h"
#include "support/atomic_write.h"
#include "support/make_directories.h"

namespace {

using quorva::Result;
namespace fs = std::filesystem;

Result<> write(const fs::path& file, const std::string& text) {
  if (auto r = quorva::support::makeDirectories(file.parent_path(), fs::perms(0755), quorva::support::Umask::apply);
      !r)
    return r;
  return quorva::support::writeFileAtomic(file, text, fs::perms(0644), quorva::support::ExistingMode::replace,
                                          quorva::support::NewFileMode::umasked, quorva::support::SyncToDisk::no);
}

Result<> writeAll(const fs::path& dir) {
  quorva::cmd::StandardStreams streams;
  quorva::cmd::Context ctx = quorva::cmd::systemContext(streams);
  auto root = quorva::cmd::newProgramTree(ctx);
  const std::string program = root->name();
  for (const auto& page : quorva::cli::manPages(*root)) {
    if (auto r = write(dir / "man1" / (page.name + ".1"), page.text); !r) return r;
  }
  const fs::path share = dir / "share";
  if (auto r = write(share / "bash-completion" / "completions" / program, quorva::cli::bashCompletionScript(program));
      !r)
    return r;
  if (auto r = write(share / "zsh" / "vendor-completions" / ("_" + program),
                     quorva::cli::zshCompletionScript(program));
      !r)
    return r;
  return write(share / "fish" / "vendor_completions.d" / (program + ".fish"),
               quorva::cli::fishCompletionScript(program));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fmt::print(stderr, "usage: quorva-share-files <dir>\n");
    return 2;
  }
  if (auto r = writeAll(argv[1]); !r) {
    fmt::print(stderr, "quorva-share-files: {}\n", r.error().message);
    return 1;
  }
  return 0;
}
