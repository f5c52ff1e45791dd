// A page through the proxy's HTML rewriting: the input up to the first NUL
// is the local asset base, the rest the page. The result must equal a plain
// reading of the rewrite rules that tries every opener at every position, and
// the live-reload script must land before the last "</body>" or at the end.

#include <algorithm>
#include <array>
#include <cctype>

#include "fuzz_limits.h"
#include "fuzz_target.h"
#include "proxy/rewrite.h"

namespace {

using quorva::proxy::insertLiveReloadScript;
using quorva::proxy::liveReloadScript;
using quorva::proxy::rewriteAssetURLs;

constexpr std::array<std::string_view, 4> kOpeners = {"href=\"", "src=\"", "href='", "src='"};

// What the rewrite must give, without any of its shortcuts.
std::string referenceRewrite(std::string_view body, std::string_view base) {
  std::string out;
  std::size_t i = 0;
  while (i < body.size()) {
    std::string_view opener;
    for (std::string_view candidate : kOpeners) {
      if (body.substr(i).starts_with(candidate)) opener = candidate;
    }
    if (opener.empty()) {
      out += body[i++];
      continue;
    }
    out += opener;
    const std::size_t start = i + opener.size();
    const std::size_t close = body.find(opener.back(), start);
    if (close == std::string_view::npos) {
      out += body.substr(start);
      return out;
    }
    std::string value(body.substr(start, close - start));
    if (const auto assets = value.find("/assets/"); assets != std::string::npos) {
      std::string rest = value.substr(assets + 8);
      std::string fragment;
      if (const auto hash = rest.find('#'); hash != std::string::npos) {
        fragment = rest.substr(hash);
        rest.erase(hash);
      }
      if (const auto query = rest.find('?'); query != std::string::npos) rest.erase(query);
      value = std::string(base) + rest + fragment;
    }
    out += value;
    i = close;  // the closing quote is copied as ordinary text
  }
  return out;
}

std::string referenceInsert(std::string body) {
  std::string lower = body;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const auto at = lower.rfind("</body>");
  if (at == std::string::npos) return body + liveReloadScript();
  body.insert(at, liveReloadScript());
  return body;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = quorva::fuzz::asText(data, size);
  const auto nul = input.find('\0');
  const std::string_view base = nul == std::string_view::npos ? "http://127.0.0.1:9292/__local_assets/"
                                                              : input.substr(0, std::min<std::size_t>(nul, 256));
  const std::string_view body = nul == std::string_view::npos ? input : input.substr(nul + 1);

  std::string rewritten = rewriteAssetURLs(body, base);
  const std::string expected = referenceRewrite(body, base);
  FUZZ_CHECK(rewritten == expected, std::string(body.substr(0, 200)));

  const std::string withScript = referenceInsert(rewritten);
  insertLiveReloadScript(rewritten);
  FUZZ_CHECK(rewritten == withScript, std::string(body.substr(0, 200)));
  return 0;
}

std::vector<std::string> fuzzLimitInputs() {
  using namespace quorva::fuzz;
  const std::string bad = overlongAndSurrogateForms();
  const std::string base = "http://127.0.0.1:9292/__local_assets/";
  return {
      // Ten megabytes of asset references, and of openers that never close.
      base + '\0' + repeated("<img src=\"/cdn/shop/t/4/assets/a.png?v=1#x\">", kLongLineBytes) + "</body>",
      base + '\0' + repeated("href='", kLongLineBytes),
      base + '\0' + repeated("src=\"/assets/", kLongLineBytes),
      base + '\0' + repeated("=", kLongLineBytes) + "</BODY>",
      base + '\0' + repeated("</body", kLongLineBytes),
      // Deep markup, a 64 KB path in a value, invalid UTF-8 around the openers.
      base + '\0' + nested("<div>", "</div>") + "</body></html>",
      base + '\0' + "<link href=\"/assets/" + longPath() + "\"></Body>",
      base + '\0' + bad + "src='" + bad + "/assets/" + bad + "'" + bad + "</bOdY>" + bad,
      std::string(1, '\0') + "src=\"/assets/x.css\"",
  };
}
