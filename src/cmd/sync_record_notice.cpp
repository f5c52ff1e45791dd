/*
 * Helpers that syncing commands share about the per-store sync record. They load the record,
 * giving one notice line when it is unusable or, if asked, missing. They build the overwrite
 * warning text and save a ledger with a failure reported only as a warning. They also turn an API
 * file list into a listing of paths and sizes.
 */
#include "cmd/sync_record_notice.h"

#include <fmt/format.h>

#include <ostream>

#include "support/quote.h"

namespace quorva::cmd {

namespace fs = std::filesystem;

std::optional<sync::Record> loadSyncRecord(const fs::path& themeDir, const std::string& store, NoteMissing noteMissing,
                                           const std::function<void(std::string)>& note) {
  sync::LoadedRecord loaded = sync::loadRecord(themeDir, store);
  // A usable record is returned without any notice.
  if (loaded.record) return std::move(loaded.record);
  // Shown relative to the theme folder with forward slashes, so the notice names the record the
  // same way on every platform.
  const std::string where = sync::recordPath(themeDir, store).lexically_relative(themeDir).generic_string();
  // A non-empty reason means a record exists but was rejected; this notice is given even when
  // noteMissing is no.
  if (!loaded.whyIgnored.empty()) {
    note(fmt::format("Note: sync record {} ignored ({}); it is rewritten after the next sync",
                     support::terminalText(where), support::terminalText(loaded.whyIgnored)));
  } else if (noteMissing == NoteMissing::yes) {
    note("Note: no sync record for this store yet: every file counts as changed");
  }
  return std::nullopt;
}

std::string storeWorkWarning(const std::string& path) {
  return "⚠ " + support::terminalText(path) + " changed on the store since your last sync and will be overwritten";
}

void saveSyncRecord(const sync::Ledger& ledger, std::ostream& err) {
  if (auto saved = ledger.saveIfChanged(); !saved) err << "⚠ sync record not saved: " << saved.error().message << "\n";
}

sync::StoreListing storeListing(const api::FileListResponse& list) {
  sync::StoreListing out;
  // Only the path and size of each file are kept.
  for (const auto& file : list.Files) out.emplace(file.Path, file.Size);
  return out;
}

}  // namespace quorva::cmd
