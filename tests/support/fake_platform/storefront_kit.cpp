/*
 * Builds the bodies for a test storefront and registers them as pages on a FakePlatform: a plain
 * HTML page, the same page gzip-compressed, HTML variants without a closing body tag or in upper
 * case, a stylesheet, binary image bytes and a redirect. The gzip page is made from the same
 * storefrontHTML() text, so a test can compare a decoded body with the plain one.
 */
#include "fake_platform/storefront_kit.h"

#include <zlib.h>

#include <stdexcept>

namespace quorva::fake {

std::string storefrontHTML() {
  return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Demo</title>\n"
         "<link rel=\"stylesheet\" href=\"/cdn/shop/t/4/assets/theme.css?v=17\">\n</head>\n"
         "<body><h1 id=\"title\">Demo</h1><p id=\"marker\">storefront</p>\n"
         "<img src='/cdn/shop/t/4/assets/logo.png#top' alt=\"logo\">\n"
         "<div data-src=\"/cdn/shop/t/4/assets/lazy.js\"></div>\n"
         "<a href=\"/products/shirt\">Shirt</a>\n</body></html>\n";
}

// The explicit length of 18 keeps the zero bytes in the middle; building from the literal alone
// would stop at the first one.
std::string storefrontImage() { return std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff\xfe", 18); }

std::string gzipForTest(const std::string& plain) {
  z_stream z{};
  // A window-bits value of 16 + MAX_WBITS asks zlib for a gzip header and trailer instead of a
  // zlib wrapper.
  if (deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2");
  // deflateBound plus some slack leaves room for the whole output, so one deflate call with
  // Z_FINISH must end the stream; any other result throws.
  std::string out(deflateBound(&z, plain.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
  z.avail_in = static_cast<uInt>(plain.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

void addStorefrontPages(FakePlatform& platform, const std::string& storeID) {
  using namespace storefront;
  const std::string html = storefrontHTML();
  platform.setStorefrontPage(storeID, kPlainPage, {.body = html});
  platform.setStorefrontPage(storeID, kGzipPage,
                             {.body = gzipForTest(html), .headers = {{"Content-Encoding", "gzip"}}});
  platform.setStorefrontPage(storeID, kNoBodyEndPage, {.body = "<html><p>cut</p>"});
  platform.setStorefrontPage(storeID, kUpperCasePage, {.body = "<HTML><BODY><p>x</p></BODY></HTML>"});
  platform.setStorefrontPage(storeID, kStylesheet,
                             {.contentType = "text/css",
                              .body = "body{background:url(\"/cdn/shop/t/4/assets/bg.png\")}\n#title{color:rgb(1, 2, 3)}\n"});
  platform.setStorefrontPage(storeID, kImage, {.contentType = "image/png", .body = storefrontImage()});
  platform.setStorefrontPage(storeID, kRedirect,
                             {.status = 301,
                              .contentType = "text/plain",
                              .body = "moved",
                              .headers = {{"Location", "/new?from=old"},
                                          {"Set-Cookie", "a=1; Path=/"},
                                          {"Set-Cookie", "b=2; Path=/; HttpOnly"}}});
}

}  // namespace quorva::fake
