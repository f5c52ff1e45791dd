#pragma once
// The stand-in platform's storefront: the store's uploaded layout/theme.liquid
// rendered just far enough that a developer sees their edits. Only a sliver of
// Liquid is understood; anything else renders as nothing.

#include <map>
#include <string>
#include <string_view>

namespace quorva::fake {

// Text made safe to place in HTML, attribute values included.
std::string escapeHTML(std::string_view text);

// The page at `path` from the store's uploaded files (theme path → content):
// - {{ content_for_layout }} becomes a short paragraph naming the path;
// - {{ 'x.css' | asset_url }} becomes the asset's storefront URL (the uploaded
//   file under assets/ with that name, however deep), and the stylesheet_tag
//   and script_tag filters wrap it in its element;
// - {{ shop.name }} and {{ page_title }} become the store's name, a
//   default: filter supplies its literal, other values are empty;
// - {% render 'x' %} and {% include 'x' %} insert the rendered file (a name
//   with a "/" is a theme path, else a snippet), comments are dropped, and
//   every other tag is dropped with its body shown once.
// The caller makes sure layout/theme.liquid was uploaded.
std::string renderStorefront(const std::map<std::string, std::string>& files, std::string_view storeName,
                             std::string_view path);

}  // namespace quorva::fake
