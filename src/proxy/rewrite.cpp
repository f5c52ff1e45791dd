#include "proxy/rewrite.h"

#include <array>

#include <fmt/format.h>

#include "support/text.h"

namespace quorva::proxy {

std::string localAssetBase(int port) { return fmt::format("http://127.0.0.1:{}/__local_assets/", port); }

namespace {

constexpr std::array<std::string_view, 4> kOpeners = {"href=\"", "src=\"", "href='", "src='"};
constexpr std::string_view kAssets = "/assets/";

// The earliest opener at or after `from`: its position and length, or npos.
std::pair<std::size_t, std::size_t> nextOpener(std::string_view body, std::size_t from) {
  std::size_t best = std::string_view::npos, length = 0;
  // One scan for the two characters every opener ends with keeps this linear:
  // an opener ends at the first quote after "href=" or "src=".
  for (std::size_t at = body.find('=', from); at != std::string_view::npos; at = body.find('=', at + 1)) {
    if (at + 1 >= body.size()) break;
    char quote = body[at + 1];
    if (quote != '"' && quote != '\'') continue;
    for (std::string_view opener : kOpeners) {
      if (opener.back() != quote) continue;
      std::size_t nameLength = opener.size() - 2;  // "href" or "src"
      if (at < nameLength || at - nameLength < from) continue;
      if (body.compare(at - nameLength, nameLength, opener.substr(0, nameLength)) == 0) {
        best = at - nameLength;
        length = opener.size();
        break;
      }
    }
    if (best != std::string_view::npos) break;
  }
  return {best, length};
}

}  // namespace

std::string rewriteAssetURLs(std::string_view body, std::string_view base) {
  std::string out;
  // Rewritten values are usually a little longer, and the script follows:
  // a little room spares a copy of the whole page.
  out.reserve(body.size() + body.size() / 16 + liveReloadScript().size());
  std::size_t pos = 0;
  for (;;) {
    auto [opener, length] = nextOpener(body, pos);
    if (opener == std::string_view::npos) break;
    std::size_t valueStart = opener + length;
    out.append(body.substr(pos, valueStart - pos));
    char quote = body[valueStart - 1];
    std::size_t close = body.find(quote, valueStart);
    if (close == std::string_view::npos) {
      pos = valueStart;
      break;
    }
    std::string_view value = body.substr(valueStart, close - valueStart);
    if (auto assets = value.find(kAssets); assets != std::string_view::npos) {
      std::string_view rest = value.substr(assets + kAssets.size());
      std::string_view fragment;
      if (auto hash = rest.find('#'); hash != std::string_view::npos) {
        fragment = rest.substr(hash);
        rest = rest.substr(0, hash);
      }
      if (auto query = rest.find('?'); query != std::string_view::npos) rest = rest.substr(0, query);
      out.append(base);
      out.append(rest);
      out.append(fragment);
    } else {
      out.append(value);
    }
    pos = close;
  }
  out.append(body.substr(pos));
  return out;
}

const std::string& liveReloadScript() {
  // Stylesheets are refetched by changing their URL, so the page keeps its
  // state; any other change reloads it. A broken stream is retried after 1, 2,
  // 4, 8 and then every 10 seconds until the server says "connected" again.
  static const std::string script = R"(<script>
(function () {
  var retries = 0;
  var source = null;
  function connect() {
    source = new EventSource('/__quorva/live-reload');
    source.addEventListener('connected', function () { retries = 0; });
    source.addEventListener('file-change', function (event) {
      var change;
      try { change = JSON.parse(event.data); } catch (e) { return; }
      if (change.type === 'css') {
        var links = document.querySelectorAll('link[rel="stylesheet"]');
        for (var i = 0; i < links.length; i++) {
          var url = new URL(links[i].href, document.baseURI);
          url.searchParams.set('_lr', String(Date.now()));
          links[i].href = url.toString();
        }
      } else {
        window.location.reload();
      }
    });
    source.onerror = function () {
      source.close();
      var wait = Math.min(1000 * Math.pow(2, retries), 10000);
      retries++;
      setTimeout(connect, wait);
    };
  }
  connect();
})();
</script>)";
  return script;
}

void insertLiveReloadScript(std::string& body) {
  constexpr std::string_view kClose = "</body>";
  auto matchesAt = [&](std::size_t at) { return support::equalsIgnoreCase(std::string_view(body).substr(at, kClose.size()), kClose); };
  if (body.size() >= kClose.size()) {
    for (std::size_t at = body.size() - kClose.size() + 1; at-- > 0;) {
      if (body[at] == '<' && matchesAt(at)) {
        body.insert(at, liveReloadScript());
        return;
      }
    }
  }
  body.append(liveReloadScript());
}

}  // namespace quorva::proxy
