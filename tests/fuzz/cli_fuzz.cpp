// The command line: the input cut at NUL bytes is the argument vector (the
// program name excluded), run through the real command tree. Command bodies
// are replaced by one that checks what the parser hands over, so no input
// reaches the network, the browser or the disk; the parser's own commands
// (help, completion, __complete) run as they are.

#include <charconv>
#include <sstream>

#include "cli/builtins.h"
#include "cli/command.h"
#include "cmd/commands.h"
#include "cmd/context.h"
#include "fuzz_target.h"
#include "fuzz_limits.h"

namespace {

using quorva::cli::Command;

bool isInteger(const std::string& text) {
  long long n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  return ec == std::errc() && end == text.data() + text.size();
}

// What the parser promises a body: the argument rule holds, required flags
// were given, an integer flag given on the command line holds an integer.
quorva::Result<> checkInvocation(const quorva::cli::Invocation& inv) {
  const Command& command = inv.command();
  const std::size_t n = inv.args().size();
  using Kind = quorva::cli::ArgRule::Kind;
  FUZZ_CHECK(command.args.kind != Kind::exactly || n == static_cast<std::size_t>(command.args.n), command.path());
  FUZZ_CHECK(command.args.kind != Kind::atMost || n <= static_cast<std::size_t>(command.args.n), command.path());
  auto checkFlags = [&](const std::vector<quorva::cli::Flag>& flags) {
    for (const auto& flag : flags) {
      FUZZ_CHECK(!flag.required || inv.flagChanged(flag.name), flag.name);
      const std::string text = inv.flagText(flag.name);
      if (inv.flagChanged(flag.name) && flag.type == quorva::cli::FlagType::integer) {
        FUZZ_CHECK(isInteger(text), text);
      }
      if (flag.type == quorva::cli::FlagType::boolean) (void)inv.flagBool(flag.name);
    }
  };
  checkFlags(command.flags);
  for (const Command* c = &command; c != nullptr; c = c->parent()) checkFlags(c->persistentFlags);
  return {};
}

void replaceBodies(Command& command) {
  if (command.body) command.body = checkInvocation;
  for (const auto& child : command.children()) replaceBodies(*child);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> args;
  if (size > 0) args = quorva::fuzz::splitOnNul(quorva::fuzz::asText(data, size));

  std::ostringstream out, err;
  std::istringstream in;
  quorva::cmd::Context ctx{
      .out = out,
      .err = err,
      .in = in,
      // Nothing of the run may leave the machine, whatever slips through.
      .getenv = [](std::string_view name) -> std::optional<std::string> {
        if (name == "QUORVA_API_URL") return "http://127.0.0.1:1";
        return std::nullopt;
      },
      .homeDir = []() -> quorva::Result<std::filesystem::path> { return quorva::fail("no home in the fuzzer"); },
      .cwd = "/nonexistent-quorva-fuzz",
      .now = [] { return std::chrono::system_clock::time_point{}; },
      .openBrowser = [](const std::string&) -> quorva::Result<> { return quorva::fail("no browser in the fuzzer"); },
  };
  auto root = quorva::cmd::newRootCommand(ctx);
  replaceBodies(*root);
  const auto result = quorva::cli::execute(*root, args, out, err);
  FUZZ_CHECK(result || !err.str().empty() || result.error().kind == quorva::ErrorKind::silentExit,
             result.error().message);
  (void)quorva::cli::completions(*root, args);
  return 0;
}

std::vector<std::string> fuzzLimitInputs() {
  using namespace quorva::fuzz;
  const std::string bad = overlongAndSurrogateForms();
  auto words = [](std::initializer_list<std::string> list) {
    std::string out;
    for (const auto& w : list) out += (out.empty() ? "" : std::string(1, '\0')) + w;
    return out;
  };
  return {
      repeated(std::string("theme") + '\0', 6 * kDeepNesting),
      words({"theme", "push"}) + '\0' + repeated(std::string("-s") + '\0' + "x" + '\0', 4 * kDeepNesting),
      words({"theme", repeated("pus", kLongLineBytes)}),
      words({"theme", "push", "--dir", repeated("d", kLongLineBytes)}),
      words({"--" + repeated("stor", kLongLineBytes)}),
      words({"__complete", "theme", repeated("p", kLongLineBytes)}),
      words({bad}),
      words({"theme", bad, "--" + bad}),
      words({"__complete", bad}),
      words({"theme", "pull", "--dir", longPath()}),
      words({"help", longPath()}),
  };
}
