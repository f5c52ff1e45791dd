#pragma once
// A storefront for the preview proxy's tests: pages of every kind the proxy
// treats differently, served by the fake platform for one store's Host.

#include <string>

#include "fake_platform/fake_platform.h"

namespace quorva::fake {

namespace storefront {
inline constexpr const char* kPlainPage = "/";                 // HTML with </body>
inline constexpr const char* kGzipPage = "/gzip";              // the same page, gzip-encoded
inline constexpr const char* kNoBodyEndPage = "/no-body-end";  // HTML without </body>
inline constexpr const char* kUpperCasePage = "/upper";        // HTML with </BODY>
inline constexpr const char* kStylesheet = "/cdn/shop/t/4/assets/theme.css";
inline constexpr const char* kImage = "/cdn/shop/t/4/assets/logo.png";
inline constexpr const char* kRedirect = "/old";  // 301 to /new, with two cookies
}  // namespace storefront

// The plain page's HTML: a stylesheet link, an image and a data-src under
// /cdn/shop/t/4/assets/, a product link, and a marker paragraph.
std::string storefrontHTML();
// Eight bytes of PNG signature and a few more, not valid text.
std::string storefrontImage();
// `plain` as one gzip member, written independently of the code under test.
std::string gzipForTest(const std::string& plain);

// Adds every page above to the store.
void addStorefrontPages(FakePlatform& platform, const std::string& storeID);

}  // namespace quorva::fake
