#pragma once
// What the preview proxy does to an HTML page on its way to the browser.

#include <string>
#include <string_view>

namespace quorva::proxy {

// "http://127.0.0.1:<port>/__local_assets/": where rewritten asset URLs point.
std::string localAssetBase(int port);

// Rewrites every href="…", src="…", href='…' and src='…' value (the attribute
// may be the tail of a longer name, such as data-src) that contains "/assets/"
// to `base` followed by what comes after the first "/assets/", without its
// query; a "#" fragment is kept. Everything else is copied unchanged.
std::string rewriteAssetURLs(std::string_view body, std::string_view base);

// The live-reload script element the proxy puts into every page.
const std::string& liveReloadScript();

// Where the page script finds its shared worker, and the worker's script: it
// holds the one live-reload stream that every tab of a browser shares.
inline constexpr std::string_view kLiveReloadWorkerPath = "/__quorva/live-reload-worker.js";
const std::string& liveReloadWorkerScript();

// The page the proxy answers a page request with when the platform could not
// be reached: it says so and carries the live-reload script, so that the tab
// reloads by itself when a change arrives.
const std::string& unreachablePlatformPage();

// Inserts the live-reload script before the last "</body>" (in any letter
// case), or appends it when there is none.
void insertLiveReloadScript(std::string& body);

}  // namespace quorva::proxy
