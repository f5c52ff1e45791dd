/*
 * Fills a Network from an environment lookup. Each setting takes the first variable in its fixed
 * list that holds a non-empty value.
 */
#include "api/network.h"

#include <initializer_list>
#include <tuple>
#include <utility>


namespace quorva::api {

namespace {

// The first of `names` set to something, with the name that held it.
std::pair<std::string, std::string> firstSet(const EnvLookup& getenv, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    // Earlier names win, so https_proxy beats all_proxy, and an empty value is passed over.
    if (auto value = getenv(name); value && !value->empty()) return {*value, name};
  }
  return {};
}

}  // namespace

Network networkFromEnvironment(const EnvLookup& getenv) {
  Network network;
  network.httpProxy = firstSet(getenv, {"http_proxy", "all_proxy", "ALL_PROXY"}).first;
  network.httpsProxy = firstSet(getenv, {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}).first;
  network.noProxy = firstSet(getenv, {"no_proxy", "NO_PROXY"}).first;
  // The CA file keeps the name of the variable that set it, for its error messages.
  std::tie(network.caFile, network.caFileVariable) = firstSet(getenv, {"CURL_CA_BUNDLE", "SSL_CERT_FILE"});
  return network;
}

}  // namespace quorva::api
