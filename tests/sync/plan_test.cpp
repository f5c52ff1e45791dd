// What push and pull decide for each file from the local files, the store's
// listing and the record.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sync/plan.h"

namespace quorva::sync {
namespace {

// Digests stand in as short names: the plan only compares them.
Record recordOf(std::map<std::string, RecordedFile> files) { return {.store = "s", .files = std::move(files)}; }

// Checks planPush and planPull. These turn local files, an optional store listing and an optional
// record into one step per file, each step carrying a Reason and a flag for overwriting work on
// the other side. Local change is found by comparing a local digest with the recorded digest;
// store change is found by comparing a listed size with the recorded store size. Without a record,
// files known on the far side are unrecorded and nothing is flagged; without a listing, only local
// changes are seen. For push, OnlyChanged::yes withholds the upload of unchanged files but leaves
// the overwrite flags as they are.
TEST(PlanPush, EveryKindOfChangeSinceTheRecord) {
  // Every recorded store size is 10. A listed size other than 10 counts as changed on the store,
  // and a local digest other than the recorded one counts as changed locally.
  const Record record = recordOf({
      {"same.liquid", {"h1", 1, 10}},
      {"edited.liquid", {"h2", 1, 10}},
      {"edited-on-store.liquid", {"h3", 1, 10}},
      {"both.liquid", {"h4", 1, 10}},
      {"deleted-on-store.liquid", {"h5", 1, 10}},
  });
  // deleted-on-store.liquid is recorded but not listed, and appeared.liquid is listed but not
  // recorded. store-only.liquid has no local file, so it gets no push step, which is why the step
  // count equals the number of local files.
  const StoreListing listing = {
      {"same.liquid", 10},         {"edited.liquid", 10},       {"edited-on-store.liquid", 11},
      {"both.liquid", 12},         {"appeared.liquid", 3},      {"store-only.liquid", 1},
  };
  struct Case {
    std::string path;
    std::string digest;
    Reason reason;
    bool sentWhenOnlyChanged;
    bool overwrites;
  };
  // Both a recorded file that has vanished from the listing and a listed file with no record count
  // as changedOnStore, and pushing either one overwrites store work.
  const std::vector<Case> cases = {
      {"same.liquid", "h1", Reason::unchanged, false, false},
      {"edited.liquid", "new", Reason::changedLocally, true, false},
      {"edited-on-store.liquid", "h3", Reason::changedOnStore, true, true},
      {"both.liquid", "new", Reason::changedOnBothSides, true, true},
      {"deleted-on-store.liquid", "h5", Reason::changedOnStore, true, true},
      {"appeared.liquid", "x", Reason::changedOnStore, true, true},
      {"brand-new.liquid", "x", Reason::added, true, false},
  };
  std::vector<LocalFile> local;
  for (const auto& c : cases) local.push_back({c.path, c.digest});
  // The steps follow the order of the local files, which lets the loop below compare them index by
  // index.
  const auto all = planPush(local, listing, record, OnlyChanged::no);
  const auto changed = planPush(local, listing, record, OnlyChanged::yes);
  ASSERT_EQ(all.size(), cases.size());
  ASSERT_EQ(changed.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].path);
    EXPECT_EQ(all[i].path, cases[i].path);
    EXPECT_EQ(all[i].reason, cases[i].reason);
    // With OnlyChanged::no, every file is uploaded, the unchanged one included.
    EXPECT_TRUE(all[i].upload);
    EXPECT_EQ(all[i].overwritesStoreWork, cases[i].overwrites);
    EXPECT_EQ(changed[i].upload, cases[i].sentWhenOnlyChanged);
    // The overwrite warning does not depend on OnlyChanged: in the only-changed run, a file that
    // is not uploaded is still flagged the same way.
    EXPECT_EQ(changed[i].overwritesStoreWork, cases[i].overwrites);
  }
}

TEST(PlanPush, WithoutARecordEverythingIsSentAndNothingWarned) {
  const std::vector<LocalFile> local = {{"listed.liquid", "a"}, {"fresh.liquid", "b"}};
  // With no record, the listed file is unrecorded and the new one is added. Neither can be seen as
  // unchanged, so OnlyChanged::yes still uploads both.
  const auto steps = planPush(local, StoreListing{{"listed.liquid", 1}}, std::nullopt, OnlyChanged::yes);
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[0].reason, Reason::unrecorded);
  EXPECT_EQ(steps[1].reason, Reason::added);
  for (const auto& step : steps) {
    EXPECT_TRUE(step.upload);
    EXPECT_FALSE(step.overwritesStoreWork);
  }
}

TEST(PlanPush, WithoutAListingOnlyLocalChangesCount) {
  const Record record = recordOf({{"a.liquid", {"h1", 1, 10}}});
  // With no listing, no store change can be seen: a.liquid matches its recorded digest h1 and
  // counts as unchanged, and nothing is flagged as overwriting.
  const auto steps = planPush({{"a.liquid", "h1"}, {"b.liquid", "h2"}}, std::nullopt, record, OnlyChanged::no);
  EXPECT_EQ(steps[0].reason, Reason::unchanged);
  EXPECT_EQ(steps[1].reason, Reason::added);
  EXPECT_FALSE(steps[0].overwritesStoreWork);
}

TEST(PlanPull, EveryKindOfChangeSinceTheRecord) {
  const Record record = recordOf({
      {"same.liquid", {"h1", 1, 10}},
      {"edited.liquid", {"h2", 1, 10}},
      {"edited-on-store.liquid", {"h3", 1, 10}},
      {"both.liquid", {"h4", 1, 10}},
      {"deleted-here.liquid", {"h5", 1, 10}},
  });
  struct Case {
    std::string path;
    std::int64_t listedSize;
    std::optional<std::string> local;
    Reason reason;
    bool overwrites;
  };
  // The pull cases rely on two rules. A file that is recorded and listed unchanged but missing
  // locally is changedLocally without a warning, since pulling it loses nothing here. A local file
  // with no record is changedLocally and does get the warning.
  const std::vector<Case> cases = {
      {"same.liquid", 10, "h1", Reason::unchanged, false},
      {"edited.liquid", 10, "new", Reason::changedLocally, true},
      {"edited-on-store.liquid", 11, "h3", Reason::changedOnStore, false},
      {"both.liquid", 11, "new", Reason::changedOnBothSides, true},
      {"deleted-here.liquid", 10, std::nullopt, Reason::changedLocally, false},
      {"new-on-store.liquid", 4, std::nullopt, Reason::added, false},
      {"made-here-too.liquid", 4, "x", Reason::changedLocally, true},
  };
  // planPull takes the listing, plus the local files as a map from path to digest, in which a
  // missing key means no local file.
  std::vector<ListedFile> listed;
  std::map<std::string, std::string> local;
  for (const auto& c : cases) {
    listed.push_back({c.path, c.listedSize});
    if (c.local) local[c.path] = *c.local;
  }
  const auto steps = planPull(listed, local, record);
  ASSERT_EQ(steps.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].path);
    EXPECT_EQ(steps[i].reason, cases[i].reason);
    EXPECT_EQ(steps[i].overwritesLocalWork, cases[i].overwrites);
  }
  // With no record, index 1 (edited.liquid, present locally) is unrecorded and index 4
  // (deleted-here.liquid, absent locally) is added. No pull step warns.
  const auto unrecorded = planPull(listed, local, std::nullopt);
  EXPECT_EQ(unrecorded[1].reason, Reason::unrecorded);
  EXPECT_EQ(unrecorded[4].reason, Reason::added);
  for (const auto& step : unrecorded) EXPECT_FALSE(step.overwritesLocalWork);
}

}  // namespace
}  // namespace quorva::sync
