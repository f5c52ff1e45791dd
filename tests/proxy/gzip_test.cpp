#include "proxy/gzip.h"

#include <zlib.h>

#include <random>

#include <gtest/gtest.h>

#include "proxy/crc32.h"

namespace quorva::proxy {
namespace {

TEST(Gzip, RoundTripsAndIsReadableByZlib) {
  std::string text;
  for (int i = 0; i < 100000; ++i) text += "line " + std::to_string(i) + "\n";
  std::string packed = gzip(text);
  ASSERT_GE(packed.size(), 2u);
  EXPECT_EQ(static_cast<unsigned char>(packed[0]), 0x1f);
  EXPECT_EQ(static_cast<unsigned char>(packed[1]), 0x8b);
  auto back = gunzip(packed, text.size());
  ASSERT_TRUE(back.has_value()) << back.error().message;
  EXPECT_EQ(*back, text);
  // zlib's own gzip reader checks the header and trailer written here.
  z_stream z{};
  ASSERT_EQ(inflateInit2(&z, 16 + MAX_WBITS), Z_OK);
  std::string plain(text.size() + 1, '\0');
  z.next_in = reinterpret_cast<Bytef*>(packed.data());
  z.avail_in = static_cast<uInt>(packed.size());
  z.next_out = reinterpret_cast<Bytef*>(plain.data());
  z.avail_out = static_cast<uInt>(plain.size());
  EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
  EXPECT_EQ(z.avail_in, 0u);
  plain.resize(z.total_out);
  inflateEnd(&z);
  EXPECT_EQ(plain, text);
  EXPECT_EQ(gunzip(gzip(""), 10).value_or("x"), "");
}

TEST(Gzip, ConcatenatedMembers) {
  auto both = gunzip(gzip("one ") + gzip("two"), 100);
  ASSERT_TRUE(both.has_value());
  EXPECT_EQ(*both, "one two");
  // The last member's trailer gives only its own size, far below the whole.
  const std::string large(300000, 'l');
  auto grown = gunzip(gzip(large) + gzip("x"), 1000000);
  ASSERT_TRUE(grown.has_value()) << grown.error().message;
  EXPECT_EQ(*grown, large + "x");
}

// A member as zlib writes it with the optional header fields filled in.
std::string zlibMember(std::string_view text, bool headerCrc) {
  z_stream z{};
  deflateInit2(&z, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  char name[] = "index.html", comment[] = "made by zlib";
  unsigned char extra[] = {'Q', 'V', 3, 0, 1, 2, 3};
  gz_header header{};
  header.name = reinterpret_cast<Bytef*>(name);
  header.comment = reinterpret_cast<Bytef*>(comment);
  header.extra = extra;
  header.extra_len = sizeof extra;
  header.hcrc = headerCrc;
  deflateSetHeader(&z, &header);
  std::string out(deflateBound(&z, text.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

TEST(Crc32, AgreesWithZlibAtEveryLengthAndAlignment) {
  std::mt19937 random(7);
  std::string data(70000, '\0');
  for (char& c : data) c = static_cast<char>(random());
  const std::string_view all(data);
  for (std::size_t offset = 0; offset < 16; ++offset) {
    for (std::size_t n = 0; n < 300; ++n) {
      auto piece = all.substr(offset, n);
      ASSERT_EQ(crc32(0, piece), ::crc32(0, reinterpret_cast<const Bytef*>(piece.data()), piece.size()))
          << "offset " << offset << ", length " << n;
    }
  }
  const uLong whole = ::crc32(0, reinterpret_cast<const Bytef*>(data.data()), data.size());
  EXPECT_EQ(crc32(0, all), whole);
  // Continued across pieces of any size, as a running check is kept.
  for (std::size_t cut : {1u, 15u, 64u, 65u, 4097u, 69999u}) {
    EXPECT_EQ(crc32(crc32(0, all.substr(0, cut)), all.substr(cut)), whole) << "cut at " << cut;
  }
}

TEST(Gunzip, ReadsEveryHeaderFieldZlibWrites) {
  const std::string text = "<html><body>" + std::string(3000, 'x') + "</body></html>";
  for (bool headerCrc : {false, true}) {
    SCOPED_TRACE(headerCrc ? "with header CRC" : "without header CRC");
    const std::string member = zlibMember(text, headerCrc);
    auto out = gunzip(member + member, 100000);
    ASSERT_TRUE(out.has_value()) << out.error().message;
    EXPECT_EQ(*out, text + text);
  }
}

TEST(Gunzip, RefusesBadInput) {
  std::string good = gzip(std::string(5000, 'a') + "tail");
  struct Case {
    const char* name;
    std::string in;
    std::size_t limit;
  };
  std::string corrupt = good;
  corrupt[12] ^= 0x55;
  auto changed = [](std::string s, std::size_t at, char to) {
    s[at] = to;
    return s;
  };
  const std::string named = zlibMember("text", true);
  const Case cases[] = {
      {"not gzip", "plain text, not gzip", 1000},
      {"cut short", good.substr(0, good.size() / 2), 10000},
      {"no trailer", good.substr(0, good.size() - 4), 10000},
      {"corrupt", corrupt, 10000},
      {"larger than the limit", good, 4000},
      {"empty", "", 100},
      {"wrong CRC in the trailer", changed(good, good.size() - 8, good[good.size() - 8] ^ 1), 10000},
      {"wrong length in the trailer", changed(good, good.size() - 4, good[good.size() - 4] ^ 1), 10000},
      {"unknown method", changed(good, 2, 7), 10000},
      {"reserved flag", changed(good, 3, '\x20'), 10000},
      {"header CRC wrong", changed(named, 12, named[12] ^ 1), 10000},
      {"name never ends", named.substr(0, 20), 10000},
      {"header cut short", good.substr(0, 6), 10000},
      {"garbage after a member", good + "junk", 10000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = gunzip(c.in, c.limit);
    ASSERT_FALSE(out.has_value());
    EXPECT_TRUE(out.error().message.starts_with("gzip: ")) << out.error().message;
  }
}

}  // namespace
}  // namespace quorva::proxy
