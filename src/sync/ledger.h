#pragma once
// The sync record kept up to date while files are sent, from several threads
// at once (the uploads of `theme dev`), and saved when a sync ends.

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>

#include "api/client.h"
#include "sync/record.h"

namespace quorva::sync {

class Ledger {
 public:
  Ledger(std::filesystem::path themeDir, Record start);
  Ledger(const Ledger&) = delete;
  Ledger& operator=(const Ledger&) = delete;

  // `content` was sent as `path`: the store now holds it at its own size.
  void uploaded(const std::string& path, std::string_view content);
  // `content` was received as `path`, which the store listed at `storeSize`.
  void downloaded(const std::string& path, std::string_view content, std::int64_t storeSize);
  // The store no longer holds `path`.
  void forget(const std::string& path);
  // Keeps only the files `keep` says the store still holds.
  template <class Keep>
  void retain(Keep keep) {
    std::lock_guard lock(mu_);
    std::erase_if(record_.files, [&](const auto& entry) { return !keep(entry.first); });
  }

  Record snapshot() const;
  Result<> save() const;
  // Saves only when something was entered since the start: a sync that sent
  // and received nothing leaves the record, or its absence, as it was, so a
  // command that failed throughout starts no record.
  Result<> saveIfChanged() const;
  // From now on every change is saved as it is entered: for a session that
  // may be ended at any moment. A save that fails is left for the next one;
  // `saved` hears how each went (under the ledger's lock: it must not call back).
  void saveEveryChange(std::function<void(const Result<>&)> saved = {});

 private:
  void changed();  // under mu_

  std::filesystem::path themeDir_;
  mutable std::mutex mu_;
  const Record start_;
  Record record_;
  bool saveEach_ = false;
  std::function<void(const Result<>&)> saved_;
};

// Reads `localPath`, sends it as `path` (as Client::UploadFile does) and, when
// it arrived, enters what was sent in `ledger` (which may be null).
Result<> uploadRecorded(const api::Client& client, const std::string& store, const std::string& path,
                        const std::filesystem::path& localPath, Ledger* ledger);

}  // namespace quorva::sync
