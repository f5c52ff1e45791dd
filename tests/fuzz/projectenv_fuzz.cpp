// quorva.toml: the whole input is the file's text.

#include "fuzz_target.h"
#include "fuzz_limits.h"
#include "projectenv/projectenv.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = quorva::fuzz::asText(data, size);
  using quorva::projectenv::kMaxLineLength;

  // The one failure: a line over the limit, its line feed and a CR before it not counted.
  bool overlong = false;
  for (std::string_view rest = text; !overlong;) {
    const auto nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    overlong = line.size() > kMaxLineLength;
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }

  const auto parsed = quorva::projectenv::ParseText(text);
  FUZZ_CHECK(parsed.has_value() != overlong, parsed ? "parsed" : parsed.error().message);
  if (!parsed) return 0;
  for (const auto& [name, environment] : parsed->Environments) {
    const auto found = parsed->GetEnvironment(name);
    FUZZ_CHECK(found && found->Store == environment.Store && found->Theme == environment.Theme, name);
  }
  return 0;
}

std::vector<std::string> fuzzLimitInputs() {
  using namespace quorva::fuzz;
  const std::string bad = overlongAndSurrogateForms();
  using quorva::projectenv::kMaxLineLength;
  return {
      "[environments." + nested("[", "]") + "]\nstore = \"a\"\n",
      repeated("[environments.a]\nstore = \"s\"\n", kLongLineBytes),
      "[environments.dev]\nstore = \"" + repeated("s", kLongLineBytes) + "\"\n",
      "[environments.dev]\nstore = \"" + std::string(kMaxLineLength - 10, 's') + "\"\r\n",
      "[environments." + bad + "]\nstore = \"" + bad + "\"\ntheme = \"" + bad + "\"\n",
      "[environments." + longPath() + "]\nstore = \"a\"\n",
      std::string(kMaxLineLength, 'x') + "\r\n",
      std::string(kMaxLineLength + 1, 'x'),
  };
}
