#include "proxy/gzip.h"

#include <zlib.h>

#include <gtest/gtest.h>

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

TEST(Gunzip, RefusesBadInput) {
  std::string good = gzip(std::string(5000, 'a') + "tail");
  struct Case {
    const char* name;
    std::string in;
    std::size_t limit;
  };
  std::string corrupt = good;
  corrupt[12] ^= 0x55;
  const Case cases[] = {
      {"not gzip", "plain text, not gzip", 1000},
      {"cut short", good.substr(0, good.size() / 2), 10000},
      {"no trailer", good.substr(0, good.size() - 4), 10000},
      {"corrupt", corrupt, 10000},
      {"larger than the limit", good, 4000},
      {"empty", "", 100},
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
