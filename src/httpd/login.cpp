// The pure parts of the login: the code, origins, the page. Built into both the
// program and the on-demand library, which serves the page.

#include "httpd/login_server.h"

#include <sys/types.h>
// after sys/types.h, which macOS's needs first
#include <sys/random.h>

#include <cerrno>
#include <algorithm>
#include <cstdint>
#include <optional>
#include <system_error>

#include "support/os_error.h"
#include "support/text.h"

namespace quorva::httpd {

namespace {

constexpr std::string_view kCodeAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
static_assert(kCodeAlphabet.size() == 32);

}  // namespace

// Eight random bytes give eight symbols with a hyphen before the fifth, nine characters in all; a
// byte 0x41 keeps 0x01 and yields 'B'.
Result<std::string> generateCode() {
  unsigned char bytes[8];
  // The system's secure source, under the one name Linux and macOS share.
  if (getentropy(bytes, sizeof bytes) != 0) return fail("read random: " + support::errnoText(errno));
  std::string code;
  for (std::size_t i = 0; i < sizeof bytes; ++i) {
    if (i == 4) code.push_back('-');
    // 256 is a multiple of 32, so the low five bits are uniform.
    code.push_back(kCodeAlphabet[bytes[i] & 0x1F]);
  }
  return code;
}

// Sixteen random bytes, each written as two lower-case hex digits, high nibble first: 0xA7 becomes
// "a7".
Result<std::string> generateState() {
  unsigned char bytes[16];
  if (getentropy(bytes, sizeof bytes) != 0) return fail("read random: " + support::errnoText(errno));
  static constexpr char kHex[] = "0123456789abcdef";
  std::string state;
  for (unsigned char b : bytes) {
    state.push_back(kHex[b >> 4]);
    state.push_back(kHex[b & 0x0F]);
  }
  return state;
}

std::string originOf(std::string_view url) {
  auto sep = url.find("://");
  if (sep == std::string_view::npos) return "";
  std::string scheme = support::asciiLower(url.substr(0, sep));
  if (scheme != "http" && scheme != "https") return "";
  std::string_view rest = url.substr(sep + 3);
  // The authority ends at the first path, query or fragment delimiter.
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (auto at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
  if (rest.empty()) return "";
  std::string authority = support::asciiLower(rest);
  std::string_view defaultPort = scheme == "http" ? ":80" : ":443";
  if (authority.ends_with(defaultPort)) authority.resize(authority.size() - defaultPort.size());
  return scheme + "://" + authority;
}

namespace {

// A query component decoded as a form field is: "%XX" escapes and "+" as a space.
std::string formDecoded(std::string_view text) { return support::percentDecoded(text, support::PlusAsSpace::yes); }

}  // namespace

// The checks run in a fixed order: address and port, then state, then token presence, then control
// characters.
Result<std::string> tokenFromPastedCallback(std::string_view pasted, int port, std::string_view state) {
  std::string_view url = support::trimSpace(pasted);
  const std::string port_ = std::to_string(port);
  std::string_view rest = url;
  bool ours = false;
  // The prefix compares case-insensitively; the first prefix that fits is the only one tried, and
  // the port must be followed by "/callback" alone, a query or a fragment, so with port 8123
  // "…:81234/callback" is refused.
  for (std::string_view prefix : {"http://127.0.0.1:", "http://localhost:"}) {
    if (rest.size() > prefix.size() && support::equalsIgnoreCase(rest.substr(0, prefix.size()), prefix)) {
      rest.remove_prefix(prefix.size());
      ours = rest.starts_with(port_ + "/callback?") || rest.starts_with(port_ + "/callback#") ||
             rest == port_ + "/callback";
      break;
    }
  }
  if (!ours) return fail("not this login's callback address (http://127.0.0.1:" + port_ + "/callback?…)");
  // The query is what follows the first '?' up to any '#'; a bare "/callback" has none and so
  // fails as a missing token.
  const auto mark = rest.find('?');
  std::string_view query = mark == std::string_view::npos ? std::string_view() : rest.substr(mark + 1);
  query = query.substr(0, query.find('#'));
  std::optional<std::string> token, givenState;
  while (!query.empty()) {
    std::string_view pair = query.substr(0, query.find('&'));
    // Drops the pair and its '&'; the min keeps the last pair, which has no '&', from overrunning
    // the view.
    query.remove_prefix(std::min(query.size(), pair.size() + 1));
    std::string_view key = pair.substr(0, pair.find('='));
    // A key without '=' gets an empty value, and keys are decoded too before comparison; for
    // "token=a%2Bb+c" the value becomes "a+b c".
    std::string value = key.size() < pair.size() ? formDecoded(pair.substr(key.size() + 1)) : std::string();
    // The first of a repeated parameter counts, as the server reads it.
    if (formDecoded(key) == "token" && !token) token = std::move(value);
    else if (formDecoded(key) == "state" && !givenState) givenState = std::move(value);
  }
  // State is compared before the token is looked at, so an address from another login reports the
  // state error even when it has no token.
  if (givenState && *givenState != state) return fail("invalid state: the address is from another login");
  if (!token || token->empty()) return fail("missing token");
  // Only bytes below 0x20 and 0x7F are refused; bytes of 0x80 and above, as in UTF-8, pass.
  for (unsigned char c : *token)
    if (c < 0x20 || c == 0x7f) return fail("invalid token");
  return std::move(*token);
}

// Built on the first call and kept for the whole run, so the returned reference stays valid.
const std::string& successPage() {
  // The page's script counts down ten seconds and calls window.close(); when the browser keeps the
  // tab open, the hint then asks the user to close it.
  static const std::string page = R"html(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Quorva CLI — Authorized</title>
<style>
  *, *::before, *::after { box-sizing: border-box; }
  html, body { height: 100%; margin: 0; }
  body {
    min-height: 100vh;
    display: flex;
    align-items: center;
    justify-content: center;
    padding: 24px;
    background: #0f172a;
    font-family: -apple-system, BlinkMacSystemFont, "Segoe UI", Roboto, "Helvetica Neue", Arial, sans-serif;
    color: #0f172a;
  }
  .card {
    width: 100%;
    max-width: 440px;
    padding: 40px 32px 32px;
    background: #ffffff;
    border-radius: 16px;
    box-shadow: 0 20px 50px rgba(2, 6, 23, 0.45), 0 2px 6px rgba(2, 6, 23, 0.2);
    text-align: center;
  }
  .label {
    margin: 0 0 24px;
    font-size: 12px;
    font-weight: 600;
    letter-spacing: 0.14em;
    text-transform: uppercase;
    color: #94a3b8;
  }
  .badge {
    width: 72px;
    height: 72px;
    margin: 0 auto 20px;
    border-radius: 50%;
    background: #dcfce7;
    display: flex;
    align-items: center;
    justify-content: center;
  }
  .badge svg { width: 36px; height: 36px; }
  h1 { margin: 0 0 12px; font-size: 24px; font-weight: 700; }
  p.message { margin: 0 0 24px; font-size: 15px; line-height: 1.6; color: #475569; }
  .hint {
    padding: 12px 16px;
    border-radius: 10px;
    background: #f1f5f9;
    font-size: 13px;
    color: #64748b;
  }
  .hint strong { color: #0f172a; font-variant-numeric: tabular-nums; }
</style>
</head>
<body>
<main class="card">
  <p class="label">quorva cli</p>
  <div class="badge" aria-hidden="true">
    <svg viewBox="0 0 24 24" fill="none" stroke="#16a34a" stroke-width="2.5" stroke-linecap="round" stroke-linejoin="round">
      <polyline points="20 6 9 17 4 12"></polyline>
    </svg>
  </div>
  <h1>You're logged in!</h1>
  <p class="message">Your CLI has been authorized successfully.<br>You can return to your terminal now.</p>
  <div class="hint" id="hint">This window will close in <strong id="countdown">10</strong> seconds.</div>
</main>
<script>
  (function () {
    var remaining = 10;
    var counter = document.getElementById("countdown");
    var timer = setInterval(function () {
      remaining -= 1;
      counter.textContent = String(remaining);
      if (remaining <= 0) {
        clearInterval(timer);
        window.close();
        document.getElementById("hint").textContent = "You can close this tab now.";
      }
    }, 1000);
  })();
</script>
</body>
</html>
)html";
  return page;
}

}  // namespace quorva::httpd
