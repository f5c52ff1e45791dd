// The deploy diff: remote before the arrow, local after it, in four groups.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "manifest/manifest.h"

namespace quorva::manifest {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;
using Lines = std::vector<std::string>;

// Every case starts from this record, so only the fields a case changes can differ between local
// and remote.
Manifest base() { return Manifest{.Name = "Shop", .Handle = "shop"}; }

TEST(Diff, ComparesEachGroupTheWayItCounts) {
  struct Case {
    std::string name;
    Manifest local, remote;
    Lines want;
  };
  // Copies base(), applies the given mutation to the copy and returns it, so each case spells out
  // only its one difference.
  auto with = [](auto change) {
    Manifest m = base();
    change(m);
    return m;
  };
  // Each case passes local first and remote second, and each wanted line shows the remote value
  // before the arrow. An emptied value shows as "—" and lists show in brackets. The handle is
  // never compared. Webhooks are compared as topic and address pairs, so a changed address gives
  // one addition and one removal. Extensions are keyed by type, name and target URL, so their
  // handle and icon are not compared.
  const Case cases[] = {
      {"equal", base(), base(), {}},
      {"only the handle differs", with([](Manifest& m) { m.Handle = "other"; }), base(), {}},
      {"surrounding spaces do not count", with([](Manifest& m) { m.Name = " Shop "; }), base(), {}},
      {"blank against empty", with([](Manifest& m) { m.Description = "   "; }), base(), {}},
      {"emptied value shows the marker", base(), with([](Manifest& m) { m.Tagline = "Fast"; }),
       {"  tagline: Fast → —"}},
      {"values shown as stored", with([](Manifest& m) { m.Name = " New "; }), base(), {"  name: Shop →  New "}},
      {"scope order does not count", with([](Manifest& m) { m.Access = Access{{"b", "a"}}; }),
       with([](Manifest& m) { m.Access = Access{{"a", "b"}}; }), {}},
      {"repetitions count", with([](Manifest& m) { m.Access = Access{{"a", "a"}}; }),
       with([](Manifest& m) { m.Access = Access{{"a"}}; }), {"  scopes: [a] → [a, a]"}},
      {"items are not trimmed", with([](Manifest& m) { m.Access = Access{{"a "}}; }),
       with([](Manifest& m) { m.Access = Access{{"a"}}; }), {"  scopes: [a] → [a ]"}},
      {"absent table is an empty list", base(), with([](Manifest& m) { m.Auth = Auth{{"https://r"}, {}}; }),
       {"  redirect_urls: [https://r] → []"}},
      {"same topic, other address",
       with([](Manifest& m) { m.Webhooks = {{"orders/create", "https://new"}}; }),
       with([](Manifest& m) { m.Webhooks = {{"orders/create", "https://old"}}; }),
       {"  webhook +: orders/create → https://new", "  webhook -: orders/create → https://old"}},
      {"a repeated webhook counts once", with([](Manifest& m) { m.Webhooks = {{"t", "u"}, {"t", "u"}}; }),
       with([](Manifest& m) { m.Webhooks = {{"t", "u"}}; }), {}},
      {"extension icon and handle are not compared",
       with([](Manifest& m) { m.Extensions = {{"link", "L", "h1", "https://t", "a.png"}}; }),
       with([](Manifest& m) { m.Extensions = {{"link", "L", "h2", "https://t", "b.png"}}; }), {}},
      {"extension key", with([](Manifest& m) { m.Extensions = {{"link", "L", "", "https://t", ""}}; }), base(),
       {"  extension +: link · L · https://t"}},
  };
  for (const auto& c : cases) {
    // Puts the case name into any failure message, so a failing row of the table can be
    // identified.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Diff(c.local, c.remote), c.want);
  }
}

// Both records are changed across all four groups at once, so the test checks the order of the
// groups as well as each line.
TEST(Diff, GroupsComeInTheirOrderWithAdditionsBeforeRemovals) {
  Manifest local = base();
  local.Name = "New";
  local.IconURL = "https://i";
  local.Access = Access{{"read_orders"}};
  local.Auth = Auth{{}, {"https://o"}};
  local.Webhooks = {{"a", "1"}, {"b", "2"}};
  local.Extensions = {{"x", "X", "", "", ""}};
  Manifest remote = base();
  remote.Distribution = "public";
  remote.Webhooks = {{"c", "3"}};
  remote.Extensions = {{"y", "Y", "", "u", ""}};
  const Lines got = Diff(local, remote);
  // Ten lines are expected: five scalar and list lines, two webhook additions, one webhook
  // removal, one extension addition and one extension removal.
  ASSERT_EQ(got.size(), 10u);
  EXPECT_THAT(Lines(got.begin(), got.begin() + 5),
              ElementsAre("  name: Shop → New", "  distribution: public → —", "  icon_url: — → https://i",
                          "  scopes: [] → [read_orders]", "  allowed_origins: [] → [https://o]"));
  // The test does not fix the order of the two webhook additions, so they are matched in any
  // order.
  EXPECT_THAT(Lines(got.begin() + 5, got.begin() + 7), UnorderedElementsAre("  webhook +: a → 1", "  webhook +: b → 2"));
  // An empty target URL in an extension key prints as nothing, not as "—": the "x" line ends in "·
  // ".
  EXPECT_THAT(Lines(got.begin() + 7, got.end()),
              ElementsAre("  webhook -: c → 3", "  extension +: x · X · ", "  extension -: y · Y · u"));
  // Neither record is changed.
  EXPECT_EQ(local.Access->Scopes, Lines{"read_orders"});
  // A record compared with itself gives no lines, even with webhooks and extensions present.
  EXPECT_THAT(Diff(remote, remote), IsEmpty());
}

}  // namespace
}  // namespace quorva::manifest
