/*
 * Renders a store's layout/theme.liquid with a small subset of Liquid. renderStorefront builds a
 * Renderer over the uploaded file map, the store name and the request path. Renderer::render
 * copies text out until it meets {{ or {%. Outputs go to output(), which picks a value and applies
 * its filters in order; render and include tags go to include(), which renders another file one
 * level deeper; comment blocks are skipped. Any other tag emits nothing, but scanning goes on
 * after it, so text between {% if %} and {% endif %} still appears.
 */
#include "fake_platform/storefront_render.h"

#include <cctype>
#include <optional>
#include <vector>

namespace quorva::fake {

namespace {

constexpr std::string_view kAssetBase = "/cdn/shop/t/1/assets/";
// A snippet that renders itself yields its text eight times: include runs at depths 0 through 8
// and renders at depths 1 through 8.
constexpr int kMaxRenderDepth = 8;  // a snippet that renders itself ends here

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// The inside of a tag or output, without its whitespace-control dashes.
std::string_view markupInside(std::string_view inner) {
  inner = trim(inner);
  // Example: the inside of {{- x -}} arrives as "- x -" and comes out as "x".
  if (inner.starts_with('-')) inner.remove_prefix(1);
  if (inner.ends_with('-')) inner.remove_suffix(1);
  return trim(inner);
}

// 'text' or "text" at the start of `s`.
std::optional<std::string> quoted(std::string_view s) {
  s = trim(s);
  if (s.size() < 2 || (s.front() != '\'' && s.front() != '"')) return std::nullopt;
  // The closing quote must match the opening one, and anything after it is ignored, so "'card', a:
  // b" gives card.
  auto end = s.find(s.front(), 1);
  if (end == std::string_view::npos) return std::nullopt;
  return std::string(s.substr(1, end - 1));
}

// Splits at the "|" outside quotes.
std::vector<std::string_view> pipeline(std::string_view expr) {
  std::vector<std::string_view> parts;
  char quote = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < expr.size(); ++i) {
    char c = expr[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '|') {
      parts.push_back(trim(expr.substr(start, i - start)));
      start = i + 1;
    }
  }
  // The last piece is always pushed, so the result has at least one element even for an empty
  // expression; output() relies on parts[0].
  parts.push_back(trim(expr.substr(start)));
  return parts;
}

class Renderer {
 public:
  Renderer(const std::map<std::string, std::string>& files, std::string_view storeName, std::string_view path)
      : files_(files), storeName_(storeName), path_(path) {}

  std::string render(std::string_view source, int depth) const {
    std::string out;
    std::size_t at = 0;
    while (at < source.size()) {
      auto open = source.find('{', at);
      // A '{' that is the last character ends the scan and is copied by the final append.
      if (open == std::string_view::npos || open + 1 >= source.size()) break;
      char kind = source[open + 1];
      if (kind != '{' && kind != '%') {
        out.append(source.substr(at, open + 1 - at));
        at = open + 1;
        continue;
      }
      out.append(source.substr(at, open - at));
      std::string_view closer = kind == '{' ? "}}" : "%}";
      auto close = source.find(closer, open + 2);
      if (close == std::string_view::npos) return out;  // an unfinished tag hides the rest, as a parse error would
      std::string_view inner = markupInside(source.substr(open + 2, close - open - 2));
      at = close + 2;
      if (kind == '{') {
        out += output(inner);
      } else if (inner == "comment") {
        auto end = source.find("endcomment", at);
        if (end == std::string_view::npos) return out;
        // The closing %} is searched from the start of endcomment, so everything between the two
        // tags, inner tags included, is dropped.
        auto tagEnd = source.find("%}", end);
        if (tagEnd == std::string_view::npos) return out;
        at = tagEnd + 2;
      } else if (inner.starts_with("render ") || inner.starts_with("include ")) {
        out += include(inner.substr(inner.find(' ') + 1), depth);
      }
    }
    out.append(source.substr(std::min(at, source.size())));
    return out;
  }

 private:
  std::string include(std::string_view args, int depth) const {
    auto name = quoted(args);
    if (!name || depth >= kMaxRenderDepth) return "";
    // A bare name is a snippet: 'card' becomes snippets/card.liquid, while 'sections/h' becomes
    // sections/h.liquid.
    std::string file = name->find('/') == std::string::npos ? "snippets/" + *name : *name;
    if (!file.ends_with(".liquid")) file += ".liquid";
    auto found = files_.find(file);
    return found == files_.end() ? "" : render(found->second, depth + 1);
  }

  std::string output(std::string_view expr) const {
    auto parts = pipeline(expr);
    std::string value;
    bool markup = false;  // the value is an element, not text
    // Any value other than a literal and the three names below stays empty, so {{ x.y }} prints
    // nothing unless a default: filter follows.
    if (auto literal = quoted(parts[0])) {
      value = *literal;
    } else if (parts[0] == "content_for_layout") {
      value = "<p class=\"stand-in-content\">" + escapeHTML(path_) + " (the stand-in platform renders the layout only)</p>";
      markup = true;
    } else if (parts[0] == "shop.name" || parts[0] == "page_title") {
      value = storeName_;
    }
    for (std::size_t i = 1; i < parts.size(); ++i) {
      std::string_view filter = parts[i];
      if (filter == "asset_url") {
        value = std::string(kAssetBase) + assetPath(value);
      } else if (filter == "stylesheet_tag") {
        value = "<link rel=\"stylesheet\" href=\"" + escapeHTML(value) + "\">";
        markup = true;
      } else if (filter == "script_tag") {
        value = "<script src=\"" + escapeHTML(value) + "\"></script>";
        markup = true;
      } else if (filter.starts_with("default:") && value.empty()) {
        // The text after "default:" (8 characters) is taken as a quoted literal when it is one,
        // else as its trimmed raw text.
        value = quoted(filter.substr(8)).value_or(std::string(trim(filter.substr(8))));
      }
    }
    // Markup is returned as built, since its inserted values were escaped when the element was
    // made.
    return markup ? value : escapeHTML(value);
  }

  // The uploaded asset called `name`: assets/<name> itself, else the first
  // file of that name below assets/ (a theme keeping theme.css in assets/css/).
  std::string assetPath(const std::string& name) const {
    if (files_.contains("assets/" + name)) return name;
    for (const auto& [file, content] : files_) {
      // std::map iterates in key order, so the lexicographically first match wins; substr(7) drops
      // "assets/", giving css/theme.css for assets/css/theme.css.
      if (file.starts_with("assets/") && (file.ends_with("/" + name))) return file.substr(7);
    }
    return name;
  }

  // A reference to the caller's map, so the Renderer must not outlive it; renderStorefront uses a
  // temporary Renderer.
  const std::map<std::string, std::string>& files_;
  std::string storeName_;
  std::string path_;
};

}  // namespace

std::string escapeHTML(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string renderStorefront(const std::map<std::string, std::string>& files, std::string_view storeName,
                             std::string_view path) {
  auto layout = files.find("layout/theme.liquid");
  if (layout == files.end()) return "";
  return Renderer(files, storeName, path).render(layout->second, 0);
}

}  // namespace quorva::fake
