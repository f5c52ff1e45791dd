// The credentials file: the whole input is the file's bytes. A file that
// loads is saved and loaded again and must come back the same.

#include <filesystem>
#include <fstream>

#include "config/config.h"
#include "fuzz_target.h"
#include "fuzz_limits.h"

namespace {

namespace fs = std::filesystem;

std::string fields(const quorva::config::Config& c) {
  return c.Token + '\0' + c.DeveloperID + '\0' + c.Email + '\0' + c.Name + '\0' + c.ActiveStore + '\0' + c.APIURL;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // One scratch home for the whole run; each input replaces the file in it.
  const quorva::config::Location where{quorva::fuzz::scratchDir(),
                                       [](std::string_view) { return std::optional<std::string>(); }};
  const fs::path file = quorva::fuzz::scratchDir() / ".quorva" / "config.json";
  fs::create_directories(file.parent_path());
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }

  const auto loaded = quorva::config::Load(where);
  if (!loaded) {
    FUZZ_CHECK(!loaded.error().message.empty(), "an error without a message");
    return 0;
  }
  const auto saved = quorva::config::Save(*loaded, where);
  FUZZ_CHECK(saved.has_value(), saved.error().message);
  const auto again = quorva::config::Load(where);
  FUZZ_CHECK(again.has_value(), again.error().message);
  FUZZ_CHECK(fields(*again) == fields(*loaded), fields(*loaded));
  return 0;
}

std::vector<std::string> fuzzLimitInputs() {
  using namespace quorva::fuzz;
  const std::string bad = overlongAndSurrogateForms();
  return {
      nested("[", "]"),
      "{\"token\":" + nested("{\"a\":", "}") + "}",
      "{\"token\":\"" + repeated("t", kLongLineBytes) + "\",\"email\":\"a@b\"}",
      "{\"name\":\"" + bad + "\"}",
      "{\"" + bad + "\":\"x\",\"token\":\"t\"}",
      "{\"name\":\"" + repeated("\\u00e9", kLongLineBytes) + "\"}",
      // Escaped lone surrogates: not a character, in any field.
      "{\"name\":\"\\ud800\",\"email\":\"\\udfff\"}",
      "{\"api_url\":\"http://127.0.0.1/" + longPath() + "\"}",
  };
}
