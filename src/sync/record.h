#pragma once
// The sync record: what a store held of a theme after the last push, pull or
// `theme dev` sync, kept in the theme's .quorva/ folder (one file per store),
// so that the next sync can tell what changed on either side since.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "support/error.h"

namespace quorva::sync {

// Raised whenever the meaning of a member changes; a record of another format is ignored.
inline constexpr int kRecordFormat = 1;

struct RecordedFile {
  std::string sha256;          // of the content last uploaded or downloaded, lower-case hex
  std::int64_t size = 0;       // of that content
  std::int64_t storeSize = 0;  // what the store listed for it then (after an upload: what was sent)
  bool operator==(const RecordedFile&) const = default;
};

struct Record {
  std::string store;
  std::map<std::string, RecordedFile> files;  // by theme-relative path, "/" separators
  bool operator==(const Record&) const = default;
};

// Where the record of `store` lives: .quorva/sync/<store>.json, the store
// identifier made safe as one file name.
std::filesystem::path recordPath(const std::filesystem::path& themeDir, std::string_view store);

// The record as JSON text: two-space indentation, keys sorted.
std::string encodeRecord(const Record& record);
// Fails when the text is not a record of this format.
Result<Record> decodeRecord(std::string_view text);

struct LoadedRecord {
  std::optional<Record> record;  // nothing when there is none to trust
  bool missing = false;          // there is no record file at all
  std::string whyIgnored;        // for a record file that exists but is not used; empty otherwise
};

// Reads the record of `store`. Never fails: a record that cannot be used
// (unreadable, corrupt, truncated, another store's, another format) is
// reported in `whyIgnored` and left to be replaced by the next save.
LoadedRecord loadRecord(const std::filesystem::path& themeDir, const std::string& store);

// Writes the record atomically, creating .quorva/sync/ when needed.
Result<> saveRecord(const std::filesystem::path& themeDir, const Record& record);

}  // namespace quorva::sync
