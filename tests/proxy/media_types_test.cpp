/*
 * Checks MediaTypes, which maps a file name's extension to a media type using a mime.types-format
 * table. The table can be the system one or a given file, with built-in types behind either one.
 */
#include "proxy/media_types.h"

#include <gtest/gtest.h>

#include "support/scratch.h"

namespace quorva::proxy {
namespace {

// The extension is matched case-insensitively and only in the last path component, so
// "dir.d/noext" has none. An unknown or absent extension yields application/octet-stream.
TEST(MediaTypes, SystemTable) {
  MediaTypes types;  // /etc/mime.types from the media-types package
  EXPECT_EQ(types.typeOf("theme.css"), "text/css");
  EXPECT_EQ(types.typeOf("img/logo.PNG"), "image/png");
  EXPECT_EQ(types.typeOf("font.woff2"), "font/woff2");
  EXPECT_EQ(types.typeOf("x.unknownext"), "application/octet-stream");
  EXPECT_EQ(types.typeOf("Makefile"), "application/octet-stream");
  EXPECT_EQ(types.typeOf("dir.d/noext"), "application/octet-stream");
}

// In the table, lines may hold comments after '#', blank lines are skipped, and one type can list
// several extensions. Its entries override the built-ins, as for css. The built-ins cover
// extensions it lacks, and a missing file leaves only the built-ins.
TEST(MediaTypes, OwnTableWinsAndBuiltInsFillGaps) {
  test::ScratchDir dir;
  test::writeFile(dir / "mime.types", "# comment\ntext/x-special   css special\n\napplication/x-thing thing # trailing\n");
  MediaTypes types(dir / "mime.types");
  EXPECT_EQ(types.typeOf("a.css"), "text/x-special");
  EXPECT_EQ(types.typeOf("a.SPECIAL"), "text/x-special");
  EXPECT_EQ(types.typeOf("a.thing"), "application/x-thing");
  EXPECT_EQ(types.typeOf("a.svg"), "image/svg+xml");

  MediaTypes none(dir / "missing");
  EXPECT_EQ(none.typeOf("a.js"), "text/javascript");
  EXPECT_EQ(none.typeOf("a.webp"), "image/webp");
  EXPECT_EQ(none.typeOf("a.exe"), "application/octet-stream");
}

}  // namespace
}  // namespace quorva::proxy
