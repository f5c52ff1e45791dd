/*
 * Works out, file by file, why a push or pull would transfer it by comparing the local digest, the
 * size the store lists, and the record's digest and store size. Both directions reduce to combine,
 * which turns a local-changed flag and a store-changed flag into one Reason. planPush then decides
 * whether to upload and whether that upload overwrites changes made on the store. planPull flags
 * when a download would replace a local file that changed.
 */
#include "sync/plan.h"

namespace quorva::sync {

std::string_view reasonText(Reason reason) {
  switch (reason) {
    case Reason::added: return "new";
    case Reason::unrecorded: return "not in the sync record";
    case Reason::changedLocally: return "changed locally";
    case Reason::changedOnStore: return "changed on the store";
    case Reason::changedOnBothSides: return "changed locally and on the store";
    case Reason::unchanged: break;
  }
  return "unchanged";
}

namespace {

Reason combine(bool local, bool store) {
  if (local && store) return Reason::changedOnBothSides;
  if (local) return Reason::changedLocally;
  if (store) return Reason::changedOnStore;
  return Reason::unchanged;
}

}  // namespace

Reason pushReason(const LocalFile& file, const std::optional<StoreListing>& listing,
                  const std::optional<Record>& record) {
  std::optional<std::int64_t> listed;
  if (listing) {
    if (auto it = listing->find(file.path); it != listing->end()) listed = it->second;
  }
  // With no record, a file the listing lacks is new; anything else, including a push without a
  // listing, is unrecorded.
  if (!record) return listing && !listed ? Reason::added : Reason::unrecorded;
  auto entry = record->files.find(file.path);
  // New here; if the store lists it too, someone put it there since the record.
  if (entry == record->files.end()) return listed ? Reason::changedOnStore : Reason::added;
  // The local side is judged by digest alone, the store side by listed size alone.
  const bool localChanged = entry->second.sha256 != file.sha256;
  // A size the listing does not show, or a file it no longer lists.
  const bool storeChanged = listing && (!listed || *listed != entry->second.storeSize);
  return combine(localChanged, storeChanged);
}

std::vector<PushStep> planPush(const std::vector<LocalFile>& local, const std::optional<StoreListing>& listing,
                               const std::optional<Record>& record, OnlyChanged onlyChanged) {
  std::vector<PushStep> steps;
  steps.reserve(local.size());
  for (const LocalFile& file : local) {
    PushStep step{.path = file.path, .reason = pushReason(file, listing, record)};
    // Without a record every file uploads whatever onlyChanged says; with OnlyChanged::yes only
    // reasons other than unchanged upload.
    step.upload = !record || onlyChanged == OnlyChanged::no || step.reason != Reason::unchanged;
    step.overwritesStoreWork =
        step.upload && (step.reason == Reason::changedOnStore || step.reason == Reason::changedOnBothSides);
    steps.push_back(std::move(step));
  }
  return steps;
}

std::vector<PullStep> planPull(const std::vector<ListedFile>& listed, const std::map<std::string, std::string>& local,
                               const std::optional<Record>& record) {
  std::vector<PullStep> steps;
  steps.reserve(listed.size());
  for (const ListedFile& file : listed) {
    PullStep step{.path = file.path};
    auto here = local.find(file.path);
    const bool exists = here != local.end();
    if (!record) {
      step.reason = exists ? Reason::unrecorded : Reason::added;
      steps.push_back(std::move(step));
      continue;
    }
    auto entry = record->files.find(file.path);
    if (entry == record->files.end()) {
      // New on the store; a local file of that name was made since the record.
      step.reason = exists ? Reason::changedLocally : Reason::added;
    } else {
      // A recorded file missing locally counts as a local change, but overwritesLocalWork stays
      // false because nothing exists to overwrite.
      const bool localChanged = !exists || here->second != entry->second.sha256;
      // The store side compares the listed size with the recorded storeSize, e.g. 512 against 500
      // gives changedOnStore when the digests match.
      step.reason = combine(localChanged, file.size != entry->second.storeSize);
    }
    step.overwritesLocalWork =
        exists && (step.reason == Reason::changedLocally || step.reason == Reason::changedOnBothSides);
    steps.push_back(std::move(step));
  }
  return steps;
}

}  // namespace quorva::sync
