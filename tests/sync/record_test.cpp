// The sync record file: its text, reading it back, and every way a record is
// not to be trusted.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/scratch.h"
#include "support/sha256.h"
#include "sync/record.h"

namespace quorva::sync {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Tests the per-store sync record. saveRecord writes it as JSON with sorted keys under
// .quorva/sync in the theme directory; recordPath maps a store name to a file name that stays
// inside that folder; loadRecord reads it back into a LoadedRecord. A LoadedRecord has three
// outcomes: a usable record, a missing file (missing set and whyIgnored empty), or a file that
// exists but is set aside with its reason in whyIgnored. kStore serves both as the record's store
// field and as its file name.
const std::string kStore = "5a5a5a5a-1111-4111-8111-000000000001";

Record sample() {
  // The three RecordedFile values are the digest, the local size and the store size, written out
  // as sha256, size and store_size.
  return {.store = kStore,
          .files = {{"sections/b.liquid", {support::sha256Hex("b"), 1, 1}},
                    {"assets/a.css", {support::sha256Hex("body{}"), 6, 7}}}};
}

TEST(SyncRecord, Sha256MatchesTheKnownDigests) {
  // These two known digests pin sha256Hex to real SHA-256, which every recorded digest depends on.
  EXPECT_EQ(support::sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(support::sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(SyncRecord, IsWrittenWithSortedKeysAndReadBack) {
  test::ScratchDir dir;
  ASSERT_TRUE(saveRecord(dir.path(), sample()).has_value());
  const fs::path path = dir / ".quorva/sync/5a5a5a5a-1111-4111-8111-000000000001.json";
  EXPECT_EQ(recordPath(dir.path(), kStore), path);
  // Keys are sorted at every level: files, then format, then store. assets/a.css comes before
  // sections/b.liquid even though sample lists them the other way round. The two-space indent and
  // the final newline are part of the expected text.
  EXPECT_EQ(test::readFile(path),
            "{\n"
            "  \"files\": {\n"
            "    \"assets/a.css\": {\n"
            "      \"sha256\": \"" + support::sha256Hex("body{}") + "\",\n"
            "      \"size\": 6,\n"
            "      \"store_size\": 7\n"
            "    },\n"
            "    \"sections/b.liquid\": {\n"
            "      \"sha256\": \"" + support::sha256Hex("b") + "\",\n"
            "      \"size\": 1,\n"
            "      \"store_size\": 1\n"
            "    }\n"
            "  },\n"
            "  \"format\": 1,\n"
            "  \"store\": \"5a5a5a5a-1111-4111-8111-000000000001\"\n"
            "}\n");
  LoadedRecord loaded = loadRecord(dir.path(), kStore);
  ASSERT_TRUE(loaded.record.has_value()) << loaded.whyIgnored;
  // The record read back compares equal to the one saved, size and store size included.
  EXPECT_EQ(*loaded.record, sample());
  EXPECT_FALSE(loaded.missing);
}

TEST(SyncRecord, StoreNamesCannotLeaveTheFolder) {
  const fs::path root = "/t";
  // The dots and the slash of "../x" are percent-encoded, so the name cannot climb out of sync.
  // The empty name and the 200-character name are replaced by "sha256-" plus the digest of the
  // name.
  EXPECT_EQ(recordPath(root, "../x"), "/t/.quorva/sync/%2E%2E%2Fx.json");
  EXPECT_EQ(recordPath(root, ""), "/t/.quorva/sync/sha256-" + support::sha256Hex("") + ".json");
  EXPECT_EQ(recordPath(root, std::string(200, 'a')),
            "/t/.quorva/sync/sha256-" + support::sha256Hex(std::string(200, 'a')) + ".json");
}

// A cloned theme chooses where its .quorva leads: the record is never written
// through a link to outside the theme.
TEST(SyncRecord, IsNotWrittenThroughALinkLeadingOutside) {
  test::ScratchDir theme, outside;
  // Here .quorva is a directory link into another scratch directory. Saving must fail, and nothing
  // may appear in that directory.
  fs::create_directory_symlink(outside.path(), theme / ".quorva");
  auto saved = saveRecord(theme.path(), sample());
  ASSERT_FALSE(saved.has_value());
  EXPECT_THAT(saved.error().message, HasSubstr("leads outside the theme directory"));
  EXPECT_TRUE(fs::is_empty(outside.path()));
}

TEST(SyncRecord, AnUnusableRecordIsIgnoredAndSaysWhy) {
  const std::string good = encodeRecord(sample());
  const std::string digest = support::sha256Hex("x");
  struct Case {
    std::string name;
    std::string text;
    std::string why;
  };
  // A truncated record and plain text both fail as parse errors. The later cases are valid JSON
  // that fails one check each: a format other than 1 or none at all, another store, files that are
  // not an object, or an entry lacking a field or holding a digest that is not hex.
  const std::vector<Case> cases = {
      {"truncated", good.substr(0, good.size() / 2), "parse"},
      {"not JSON", "sync me", "parse"},
      {"not an object", "[]", "not a JSON object"},
      {"another format", R"({"format": 2, "store": ")" + kStore + R"(", "files": {}})", "format version 2, not 1"},
      {"no format", R"({"store": ")" + kStore + R"(", "files": {}})", "no format version"},
      {"another store", R"({"format": 1, "store": "other", "files": {}})", "it belongs to another store"},
      {"files not an object", R"({"format": 1, "store": ")" + kStore + R"(", "files": []})", "no files"},
      {"an entry without its store size",
       R"({"format": 1, "store": ")" + kStore + R"(", "files": {"a": {"sha256": ")" + digest + R"(", "size": 1}}})",
       "a file entry is not complete"},
      {"a digest that is not one",
       R"({"format": 1, "store": ")" + kStore + R"(", "files": {"a": {"sha256": "zz", "size": 1, "store_size": 1}}})",
       "a file entry is not complete"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::ScratchDir dir;
    // The bad text is written exactly where loadRecord will look, by going through recordPath.
    test::writeFile(recordPath(dir.path(), kStore), c.text);
    LoadedRecord loaded = loadRecord(dir.path(), kStore);
    EXPECT_FALSE(loaded.record.has_value());
    // The file exists in every case, so an unusable record is never reported as missing.
    EXPECT_FALSE(loaded.missing);
    EXPECT_THAT(loaded.whyIgnored, HasSubstr(c.why));
  }
  test::ScratchDir none;
  // An empty directory has no record at all: missing is set and no reason is given.
  LoadedRecord missing = loadRecord(none.path(), kStore);
  EXPECT_TRUE(missing.missing);
  EXPECT_FALSE(missing.record.has_value());
  EXPECT_EQ(missing.whyIgnored, "");
}

}  // namespace
}  // namespace quorva::sync
