/*
 * Keeps one Record behind a mutex while uploads and downloads enter files into it, and writes it
 * with saveRecord. uploaded and downloaded hash outside the lock and then replace the path's entry
 * under it. Every change calls changed, which saves at once only after saveEveryChange; otherwise
 * save or saveIfChanged write the whole record at the end.
 */
#include "sync/ledger.h"

#include "support/file_read.h"
#include "support/sha256.h"

namespace quorva::sync {

namespace fs = std::filesystem;

// start_ is declared before record_, so it copies start before record_ moves from it.
Ledger::Ledger(fs::path themeDir, Record start) : themeDir_(std::move(themeDir)), start_(start), record_(std::move(start)) {}

void Ledger::uploaded(const std::string& path, std::string_view content) {
  const auto size = static_cast<std::int64_t>(content.size());
  // After an upload the store size is taken to be the bytes sent: a 1200-byte file records size
  // 1200 and storeSize 1200.
  RecordedFile entry{support::sha256Hex(content), size, size};
  std::lock_guard lock(mu_);
  record_.files[path] = std::move(entry);
  changed();
}

void Ledger::downloaded(const std::string& path, std::string_view content, std::int64_t storeSize) {
  RecordedFile entry{support::sha256Hex(content), static_cast<std::int64_t>(content.size()), storeSize};
  std::lock_guard lock(mu_);
  record_.files[path] = std::move(entry);
  changed();
}

void Ledger::forget(const std::string& path) {
  std::lock_guard lock(mu_);
  record_.files.erase(path);
  changed();
}

void Ledger::saveEveryChange(std::function<void(const Result<>&)> saved) {
  std::lock_guard lock(mu_);
  saveEach_ = true;
  saved_ = std::move(saved);
}

void Ledger::changed() {
  if (!saveEach_) return;
  const Result<> saved = saveRecord(themeDir_, record_);
  // saved_ runs with mu_ still held; a failed save leaves record_ as it is, for the next change to
  // write again.
  if (saved_) saved_(saved);
}

Record Ledger::snapshot() const {
  std::lock_guard lock(mu_);
  return record_;
}

Result<> Ledger::save() const {
  // Under the lock, so two saves cannot write an older state over a newer one.
  std::lock_guard lock(mu_);
  return saveRecord(themeDir_, record_);
}

Result<> Ledger::saveIfChanged() const {
  std::lock_guard lock(mu_);
  // The whole record is compared, so re-entering identical values still counts as unchanged.
  if (record_ == start_) return {};
  return saveRecord(themeDir_, record_);
}

Result<> uploadRecorded(const api::Client& client, const std::string& store, const std::string& path,
                        const fs::path& localPath, Ledger* ledger) {
  auto content = api::ReadUploadFile(localPath);
  if (!content) return std::unexpected(content.error());
  if (auto sent = client.UploadContent(store, path, localPath.filename().string(), *content); !sent) return sent;
  // Entered only after the send succeeded, so a failed upload keeps the path's old entry.
  if (ledger) ledger->uploaded(path, *content);
  return {};
}

}  // namespace quorva::sync
