#include "support/line_writer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/scratch.h"

namespace quorva::support {
namespace {

// Thread `t`'s line `n`: its own marker repeated, some lines longer than any stream buffer.
std::string lineOf(int t, int n) {
  const std::size_t length = n % 10 == 0 ? 70000 : 10 + static_cast<std::size_t>(n % 50);
  return std::to_string(t) + ":" + std::to_string(n) + ":" + std::string(length, static_cast<char>('a' + t));
}

TEST(LineWriter, LinesFromManyThreadsArriveWholeAndInOrderPerThread) {
  constexpr int kThreads = 8, kLines = 300;
  std::ostringstream out;
  LineWriter lines(out);
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&lines, t] {
        for (int n = 0; n < kLines; ++n) {
          if (n % 2 == 0) {
            lines.line(lineOf(t, n));
          } else {
            const std::string text = lineOf(t, n);
            const std::size_t half = text.size() / 2;
            lines.start() << text.substr(0, half) << text.substr(half);
          }
        }
      });
    }
  }

  std::map<int, int> next;  // thread -> the line number it must print next
  std::istringstream in(out.str());
  int count = 0;
  for (std::string got; std::getline(in, got); ++count) {
    const int t = std::stoi(got);
    ASSERT_GE(t, 0);
    ASSERT_LT(t, kThreads);
    ASSERT_EQ(got, lineOf(t, next[t])) << "line " << count << " is not whole";
    ++next[t];
  }
  EXPECT_EQ(count, kThreads * kLines);
}

TEST(LineWriter, EachLineReachesAFileBeforeTheNextIsWritten) {
  test::ScratchDir dir;
  const auto path = dir / "log";
  std::ofstream file(path);  // buffered: only a flush gets a short line to the file
  LineWriter lines(file);

  lines.line("first");
  EXPECT_EQ(test::readFile(path), "first\n");
  lines.start() << "second " << 2;
  EXPECT_EQ(test::readFile(path), "first\nsecond 2\n");
}

}  // namespace
}  // namespace quorva::support
