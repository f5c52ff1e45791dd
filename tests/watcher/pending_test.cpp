/*
 * Tests PendingChanges, which holds watcher events until the stream pauses: each add restarts a
 * 150ms quiet period, repeated changes to one path collapse to its latest operation, and take()
 * hands over the batch and leaves the timer idle. Cases give the add times and the expected
 * result.
 */
#include "watcher/pending.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

namespace quorva::watcher {
namespace {

using namespace std::chrono_literals;

// The table below names operations in words.
constexpr std::pair<std::string_view, Operation> kOperations[] = {
    {"create", Operation::create}, {"write", Operation::write}, {"remove", Operation::remove}};

Operation operationNamed(std::string_view name) {
  for (const auto& [word, op] : kOperations)
    if (word == name) return op;
  throw std::invalid_argument(std::string(name));
}

// Returns "?" for an operation missing from the table, so an unexpected operation shows up in the
// comparison instead of throwing.
std::string nameOf(Operation op) {
  for (const auto& [word, o] : kOperations)
    if (o == op) return std::string(word);
  return "?";
}

// Throws std::invalid_argument for an unknown operation word, so a mistyped case fails loudly.
Event ev(std::string rel, std::string_view op) { return Event{rel, "/t/" + rel, FileKind::css, operationNamed(op)}; }

TEST(PendingChanges, QuietPeriodIsRestartedByEveryAdd) {
  struct Add {
    int atMs;
    std::string path;
    std::string op;
  };
  struct Case {
    std::string name;
    std::vector<Add> adds;
    int notDueAtMs;  // still waiting here
    int dueAtMs;     // and due from here on
    std::vector<std::pair<std::string, std::string>> want;  // path, op; oldest change first
  };
  // Due time is the last add plus 150ms: a rename's last add is at 1ms, so it is due at 151. In
  // the steady stream, a.css is re-added at 420ms and so sorts after b and c.
  const std::vector<Case> cases = {
      {"one save", {{0, "a.css", "write"}}, 149, 150, {{"a.css", "write"}}},
      {"three saves within 100ms are one event, due 150ms after the last",
       {{0, "a.css", "write"}, {50, "a.css", "write"}, {100, "a.css", "write"}}, 249, 250, {{"a.css", "write"}}},
      {"created then removed is one removal", {{0, "a.css", "create"}, {40, "a.css", "remove"}}, 189, 190,
       {{"a.css", "remove"}}},
      {"a steady stream postpones the batch until it pauses",
       {{0, "a.css", "write"}, {140, "b.css", "write"}, {280, "c.css", "write"}, {420, "a.css", "write"}}, 569, 570,
       {{"b.css", "write"}, {"c.css", "write"}, {"a.css", "write"}}},
      {"a rename", {{0, "a.css", "remove"}, {1, "b.css", "create"}}, 150, 151,
       {{"a.css", "remove"}, {"b.css", "create"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Clock::time_point t0{};
    PendingChanges pending;
    // A fresh batcher has no deadline until something is added.
    EXPECT_FALSE(pending.deadline());
    for (const auto& a : c.adds) pending.add(ev(a.path, a.op), t0 + std::chrono::milliseconds(a.atMs));
    EXPECT_FALSE(pending.due(t0 + std::chrono::milliseconds(c.notDueAtMs)));
    EXPECT_TRUE(pending.due(t0 + std::chrono::milliseconds(c.dueAtMs)));
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& e : pending.take()) got.emplace_back(e.RelPath, nameOf(e.Op));
    EXPECT_EQ(got, c.want);
    // Taken: empty, and the timer idle until the next change.
    EXPECT_TRUE(pending.empty());
    EXPECT_FALSE(pending.deadline());
    // Even an hour later nothing is due, because the emptied batcher has no deadline left.
    EXPECT_FALSE(pending.due(t0 + 1h));
  }
}

}  // namespace
}  // namespace quorva::watcher
