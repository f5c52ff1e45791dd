#include "proxy/gzip.h"

#include <zlib.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace quorva::proxy {
namespace {

// What zlib's own gzip reader makes of `packed`: it checks the header and
// trailer written here as well as the data.
std::string zlibGunzip(std::string_view packed, std::size_t room) {
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, 16 + MAX_WBITS), Z_OK);
  std::string plain(room + 1, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  z.avail_in = static_cast<uInt>(packed.size());
  z.next_out = reinterpret_cast<Bytef*>(plain.data());
  z.avail_out = static_cast<uInt>(plain.size());
  EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
  EXPECT_EQ(z.avail_in, 0u);
  plain.resize(z.total_out);
  inflateEnd(&z);
  return plain;
}

// `text` in one gzip member by zlib at the default level, with `header`'s
// optional fields if one is given.
std::string zlibGzip(std::string_view text, gz_header* header = nullptr) {
  z_stream z{};
  deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  if (header) deflateSetHeader(&z, header);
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
  EXPECT_EQ(zlibGunzip(packed, text.size()), text);
  EXPECT_EQ(gunzip(gzip(""), 10).value_or("x"), "");
}

// A page of `size` bytes whose text repeats a random block: nearly all of it
// compresses only by matches reaching back across wherever it is cut.
std::string repeatingPage(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string block(16 * 1024, '\0');
  for (char& c : block) c = static_cast<char>('a' + random() % 26);
  std::string page;
  while (page.size() < size) page += block;
  page.resize(size);
  return page;
}

// Pages of the sizes storefronts serve, and larger: read back whole by zlib
// and by us, and compressed at least about as well as zlib at its default level.
TEST(Gzip, LargePagesReadAsOneAndCompressAsWellAsZlib) {
  for (std::size_t size : {48 * 1024 - 1, 48 * 1024, 48 * 1024 + 1, 60 * 1024, 200 * 1024, (1 << 20) + 3}) {
    SCOPED_TRACE(size);
    const std::string page = repeatingPage(size, static_cast<unsigned>(size));
    const std::string packed = gzip(page);
    EXPECT_EQ(zlibGunzip(packed, size), page);
    auto back = gunzip(packed, size);
    ASSERT_TRUE(back.has_value()) << back.error().message;
    EXPECT_EQ(*back, page);
    EXPECT_LE(packed.size(), zlibGzip(page).size() * 11 / 10 + 64);
  }
}

TEST(Gzip, ManyPagesAtOnce) {
  std::vector<std::string> pages;
  for (unsigned i = 0; i < 4; ++i) pages.push_back(repeatingPage(100 * 1024 + i * 1000, i));
  std::vector<std::jthread> threads;
  std::atomic<int> wrong = 0;
  for (const std::string& page : pages)
    threads.emplace_back([&] {
      for (int round = 0; round < 20; ++round)
        if (gunzip(gzip(page), page.size()).value_or("") != page) ++wrong;
    });
  threads.clear();
  EXPECT_EQ(wrong, 0);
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
  char name[] = "index.html", comment[] = "made by zlib";
  unsigned char extra[] = {'Q', 'V', 3, 0, 1, 2, 3};
  gz_header header{};
  header.name = reinterpret_cast<Bytef*>(name);
  header.comment = reinterpret_cast<Bytef*>(comment);
  header.extra = extra;
  header.extra_len = sizeof extra;
  header.hcrc = headerCrc;
  return zlibGzip(text, &header);
}

// The trailer's CRC-32, as zlib computes and checks it, at every short
// length and alignment, where a fast CRC takes its special paths.
TEST(Gzip, TrailerCrcAgreesWithZlibAtEveryLengthAndAlignment) {
  std::mt19937 random(7);
  std::string data(70000, '\0');
  for (char& c : data) c = static_cast<char>(random());
  const std::string_view all(data);
  for (std::size_t offset = 0; offset < 16; ++offset) {
    for (std::size_t n = 0; n < 300; ++n) {
      auto piece = all.substr(offset, n);
      ASSERT_EQ(zlibGunzip(gzip(piece), n), piece) << "offset " << offset << ", length " << n;
    }
  }
  EXPECT_EQ(zlibGunzip(gzip(all), all.size()), all);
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
    std::string says = "";  // the whole message where it matters, else only its prefix is checked
  };
  std::string corrupt = good;
  corrupt[12] ^= 0x55;
  auto changed = [](std::string s, std::size_t at, char to) {
    s[at] = to;
    return s;
  };
  const std::string named = zlibMember("text", true);
  // Decodes to 16 MiB from some 16 KiB; its trailer may also claim a size that fits.
  const std::string bomb = zlibGzip(std::string(16 << 20, '\0'));
  const std::string lyingBomb = changed(changed(bomb, bomb.size() - 4, 100), bomb.size() - 3, 0);
  const std::string tooLarge = "gzip: decoded body larger than 4000 bytes";
  const Case cases[] = {
      {"not gzip", "plain text, not gzip", 1000},
      {"cut short", good.substr(0, good.size() / 2), 10000, "gzip: unexpected end of data"},
      {"no trailer", good.substr(0, good.size() - 4), 10000, "gzip: unexpected end of data"},
      {"corrupt", corrupt, 10000},
      {"larger than the limit", good, 4000, tooLarge},
      {"second member passes the limit", gzip(std::string(3000, 'a')) + gzip(std::string(3000, 'b')), 4000, tooLarge},
      {"bomb", bomb, 4000, tooLarge},
      {"bomb with a trailer that lies", lyingBomb, 4000, tooLarge},
      {"empty", "", 100, "gzip: unexpected end of data"},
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
    if (!c.says.empty()) {
      EXPECT_EQ(out.error().message, c.says);
    }
  }
}

}  // namespace
}  // namespace quorva::proxy
