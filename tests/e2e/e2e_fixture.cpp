/*
 * Builds each run's environment from HOME, the platform's address once it is started, and the
 * test's extras. It also creates a test's home and work directories and seeds one logged-in store
 * when asked.
 */
#include "e2e_fixture.h"

namespace quorva::testkit {

Env binaryEnv(const fs::path& root, const fake::FakePlatform* platform, Env extra) {
  Env env{{"HOME", (root / "home").string()}};
  // An unstarted platform has no port yet: a run then finds no platform at all.
  if (platform != nullptr && platform->port() != 0) env["QUORVA_API_URL"] = platform->url();
  // Extras go in last, so they replace HOME or QUORVA_API_URL when they name them.
  for (auto& [name, value] : extra) env[name] = std::move(value);
  return env;
}

BinaryTest::BinaryTest() {
  fs::create_directories(home());
  fs::create_directories(work());
}

void BinaryTest::writeCredentials(const std::string& json) const { writeFile(home() / ".quorva/config.json", json); }

fake::Store BinaryTest::startLoggedInToOneStore() {
  platform.acceptToken("tok");
  fake::Store store = platform.addStore({.name = "Demo", .subdomain = "demo"});
  platform.start();
  writeCredentials(R"({"token": "tok", "active_store": ")" + store.id + "\"}");
  return store;
}

}  // namespace quorva::testkit
