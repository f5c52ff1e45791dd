#include "proxy/request_log.h"

#include <gtest/gtest.h>

#include "support/timestamp.h"

namespace quorva::proxy {
namespace {

using namespace std::chrono_literals;

TEST(RequestLogLine, Format) {
  auto now = std::chrono::system_clock::now();
  std::string clock = support::clockTime(now);
  EXPECT_EQ(requestLogLine(now, "GET", 200, "/products/shirt", 182999us),
            "• " + clock + " Request »    GET 200 /products/shirt 182ms\n");
  EXPECT_EQ(requestLogLine(now, "POST", 502, "/cart", 0ns), "• " + clock + " Request »    POST 502 /cart 0ms\n");
}

// Any web page can send a request whose decoded path holds escape sequences (an <img src="/x%1b%5b31m">).
TEST(RequestLogLine, APathNeverReachesTheTerminalRaw) {
  auto now = std::chrono::system_clock::now();
  EXPECT_EQ(requestLogLine(now, "GET", 404, "/x\x1b[31m\nforged", 1ms),
            "• " + support::clockTime(now) + " Request »    GET 404 /x\\x1b[31m\\nforged 1ms\n");
}

}  // namespace
}  // namespace quorva::proxy
