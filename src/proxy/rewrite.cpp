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

const std::string& unreachablePlatformPage() {
  static const std::string page =
      "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Platform unreachable</title></head>\n"
      "<body><h1>The platform could not be reached</h1>\n"
      "<p>The preview will reload by itself when a change arrives; or reload it once the platform is back.</p>\n" +
      liveReloadScript() + "</body></html>\n";
  return page;
}

const std::string& liveReloadScript() {
  // A browser keeps six connections to one host and port, and an open stream
  // holds one: so the tabs of one browser share a single stream through a
  // shared worker, and a page leaves it (or closes its own stream, where
  // there is no shared worker) before it reloads, so its reload never waits
  // behind it. Stylesheets are refetched by changing their URL, so the page
  // keeps its state; any other change reloads it. A failed sync is shown in
  // an overlay built from text only: the platform's message is never markup.
  static const std::string script = R"(<script>
(function () {
  var leave = function () {};
  var failures = {};
  var dismissed = {};
  var overlay = null;
  function refreshStylesheets(stamp) {
    var links = document.querySelectorAll('link[rel="stylesheet"]');
    for (var i = 0; i < links.length; i++) {
      var url = new URL(links[i].href, document.baseURI);
      url.searchParams.set('_lr', stamp);
      links[i].href = url.toString();
    }
  }
  function element(tag, text, className) {
    var e = document.createElement(tag);
    if (text !== undefined) e.textContent = text;
    if (className) e.className = className;
    return e;
  }
  function showFailures() {
    var files = Object.keys(failures).filter(function (f) { return dismissed[f] !== failures[f]; });
    if (files.length === 0) {
      if (overlay) overlay.remove();
      overlay = null;
      return;
    }
    if (!overlay) {
      overlay = document.createElement('quorva-sync-errors');
      overlay.attachShadow({ mode: 'open' });
      (document.body || document.documentElement).appendChild(overlay);
    }
    var root = overlay.shadowRoot;
    root.replaceChildren();
    root.appendChild(element('style', ':host{all:initial}.box{position:fixed;z-index:2147483647;left:16px;right:16px;bottom:16px;' +
      'max-height:50vh;overflow:auto;background:#2b0d0d;color:#fff;font:14px/1.4 system-ui,sans-serif;padding:12px 16px;' +
      'border-left:6px solid #e5484d;border-radius:6px;box-shadow:0 4px 24px rgba(0,0,0,.4)}' +
      '.file{font-weight:bold;margin-top:8px}.message{white-space:pre-wrap;font-family:monospace;margin:2px 0 0}' +
      'button{float:right;font:inherit;color:inherit;background:none;border:1px solid #fff;border-radius:4px;cursor:pointer}'));
    var box = element('div', undefined, 'box');
    box.setAttribute('role', 'alert');
    var close = element('button', 'Dismiss');
    close.addEventListener('click', function () {
      for (var f in failures) dismissed[f] = failures[f];
      showFailures();
    });
    box.appendChild(close);
    box.appendChild(element('strong', 'Not synced to the dev store: this page shows the last version that synced'));
    files.forEach(function (f) {
      box.appendChild(element('div', f, 'file'));
      box.appendChild(element('pre', failures[f], 'message'));
    });
    root.appendChild(box);
  }
  function handle(name, data, stamp) {
    var event;
    try { event = JSON.parse(data); } catch (e) { return; }
    if (name === 'connected') {
      failures = {};
      showFailures();
    } else if (name === 'file-change') {
      if (event.type === 'css') {
        refreshStylesheets(stamp || String(Date.now()));
      } else {
        leave();
        window.location.reload();
      }
    } else if (name === 'sync-error') {
      failures[event.file] = String(event.message);
      showFailures();
    } else if (name === 'sync-cleared') {
      delete failures[event.file];
      delete dismissed[event.file];
      showFailures();
    }
  }
  function ownStream() {
    var retries = 0;
    var source = null;
    var timer = null;
    function connect() {
      source = new EventSource('/__quorva/live-reload');
      ['connected', 'file-change', 'sync-error', 'sync-cleared'].forEach(function (name) {
        source.addEventListener(name, function (event) {
          if (name === 'connected') retries = 0;
          handle(name, event.data);
        });
      });
      source.onerror = function () {
        source.close();
        var wait = Math.min(1000 * Math.pow(2, retries), 10000);
        retries++;
        timer = setTimeout(connect, wait);
      };
    }
    leave = function () {
      leave = function () {};
      clearTimeout(timer);
      if (source) source.close();
    };
    connect();
  }
  function sharedStream() {
    var worker = new SharedWorker('/__quorva/live-reload-worker.js', { name: 'quorva-live-reload' });
    var port = worker.port;
    var left = false;
    port.onmessage = function (message) {
      if (message.data && typeof message.data.name === 'string') handle(message.data.name, message.data.data, message.data.stamp);
    };
    worker.onerror = function () {
      if (left) return;
      leave();
      ownStream();
    };
    leave = function () {
      left = true;
      leave = function () {};
      port.postMessage('leave');
      port.close();
    };
    port.start();
  }
  function start() {
    if (typeof SharedWorker === 'function') {
      try { sharedStream(); return; } catch (e) {}
    }
    ownStream();
  }
  window.addEventListener('pagehide', function () { leave(); });
  window.addEventListener('pageshow', function (event) { if (event.persisted) start(); });
  start();
})();
</script>)";
  return script;
}

const std::string& liveReloadWorkerScript() {
  // The one stream of every tab of this browser and origin. It remembers the
  // failures that stand, since a tab that joins later opens no stream of its
  // own to be told them; "connected" starts them afresh, as the server then
  // sends every failure that stands. A change gets one stamp for all tabs, so
  // they refetch their stylesheets at the same URLs and the browser answers
  // all but the first from its cache, rather than each tab queueing for the
  // connections the streams leave free.
  static const std::string script = R"(var ports = [];
var failures = {};
var retries = 0;
function send(port, name, data, stamp) {
  try { port.postMessage({ name: name, data: data, stamp: stamp }); } catch (e) {}
}
function connect() {
  var source = new EventSource('/__quorva/live-reload');
  ['connected', 'file-change', 'sync-error', 'sync-cleared'].forEach(function (name) {
    source.addEventListener(name, function (event) {
      if (name === 'connected') {
        retries = 0;
        failures = {};
      } else if (name === 'sync-error' || name === 'sync-cleared') {
        var file;
        try { file = JSON.parse(event.data).file; } catch (e) { return; }
        if (name === 'sync-error') failures[file] = event.data; else delete failures[file];
      }
      var stamp = name === 'file-change' ? String(Date.now()) : undefined;
      ports.forEach(function (port) { send(port, name, event.data, stamp); });
    });
  });
  source.onerror = function () {
    source.close();
    var wait = Math.min(1000 * Math.pow(2, retries), 10000);
    retries++;
    setTimeout(connect, wait);
  };
}
onconnect = function (event) {
  var port = event.ports[0];
  ports.push(port);
  port.onmessage = function (message) {
    if (message.data !== 'leave') return;
    ports = ports.filter(function (p) { return p !== port; });
    port.close();
  };
  port.start();
  Object.keys(failures).forEach(function (file) { send(port, 'sync-error', failures[file]); });
};
connect();
)";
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
