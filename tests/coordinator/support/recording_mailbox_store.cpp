/*
 * Holds each account's mailbox catalog as a list in memory, along with sync diagnostics that a
 * test seeds. Coordinator calls are logged before the data is read or changed, while the seed
 * methods and storedCatalog bypass the log. Replacing and merging both go through upsertLocked,
 * which matches descriptors by key; they differ in whether the old list is cleared first. One
 * mutex guards both maps, and storedCatalog takes it itself, so it must not be called with the
 * lock held.
 */
#include "coordinator/support/recording_mailbox_store.h"

#include <algorithm>
#include <stdexcept>

#include "domain/enum_text.h"

namespace tolvanic {

asio::awaitable<std::vector<MailboxDescriptor>> RecordingMailboxStore::loadMailboxCatalog(Uuid accountID) {
  log_->record("mailboxes.loadMailboxCatalog", accountID.text());
  co_return storedCatalog(accountID);
}

asio::awaitable<std::map<Uuid, std::vector<MailboxDescriptor>>> RecordingMailboxStore::loadMailboxCatalogs(
    std::vector<Uuid> accountIDs) {
  std::string ids;
  // Joins the ids with commas into one log argument, "<id1>,<id2>" for two accounts and an empty
  // string for none.
  for (const auto& accountID : accountIDs) ids += (ids.empty() ? "" : ",") + accountID.text();
  log_->record("mailboxes.loadMailboxCatalogs", ids);
  std::map<Uuid, std::vector<MailboxDescriptor>> catalogs;
  // An account without a catalog still gets an entry, with an empty list, and an id given twice
  // yields one entry. The lock is taken anew for each account, so the catalogs are not one joint
  // snapshot.
  for (const auto& accountID : accountIDs) catalogs[accountID] = storedCatalog(accountID);
  co_return catalogs;
}

asio::awaitable<std::optional<MailboxDescriptor>> RecordingMailboxStore::loadCanonicalMailbox(
    Uuid accountID, MailboxRole role, MailboxNamespaceKind namespaceKind) {
  log_->record("mailboxes.loadCanonicalMailbox",
               accountID.text() + "," + std::string(rawText(role)) + "," + std::string(rawText(namespaceKind)));
  std::lock_guard lock(mutex_);
  const MailboxDescriptor* first = nullptr;
  for (const auto& descriptor : catalogs_[accountID]) {
    if (descriptor.role != role || descriptor.key.namespaceKind() != namespaceKind) continue;
    // A canonical descriptor wins wherever it stands; otherwise the first match in list order is
    // used. With two matches A and B where B alone is canonical the answer is B, and with neither
    // canonical it is A.
    if (descriptor.isCanonicalForRole) co_return descriptor;
    if (!first) first = &descriptor;
  }
  // The pointer refers into the stored list, so the copy is made while the lock is still held.
  if (first) co_return *first;
  co_return std::nullopt;
}

// The caller must hold mutex_. A known key is overwritten in its place and a new one goes to the
// end, so [A, B] given B and C becomes [A, new B, C]. Stored descriptors that are not in the input
// stay, and if a key occurs twice in the input the later one wins.
void RecordingMailboxStore::upsertLocked(const Uuid& accountID, std::vector<MailboxDescriptor> descriptors,
                                         Timestamp discoveredAt) {
  auto& catalog = catalogs_[accountID];
  for (auto& descriptor : descriptors) {
    // Overrides whatever discovery time the descriptor brought with it.
    descriptor.lastDiscoveredAt = discoveredAt;
    auto it = std::find_if(catalog.begin(), catalog.end(),
                           [&](const MailboxDescriptor& stored) { return stored.key == descriptor.key; });
    if (it != catalog.end())
      *it = std::move(descriptor);
    else
      catalog.push_back(std::move(descriptor));
  }
}

asio::awaitable<void> RecordingMailboxStore::replaceMailboxCatalog(Uuid accountID,
                                                                   std::vector<MailboxDescriptor> descriptors,
                                                                   bool isCompleteBaseList, Timestamp discoveredAt) {
  log_->record("mailboxes.replaceMailboxCatalog", accountID.text() + "," + std::to_string(descriptors.size()));
  // Refused before the lock and the clear, so a partial list cannot wipe the stored catalog; the
  // attempt is already in the log.
  if (!isCompleteBaseList) throw std::invalid_argument("replaceMailboxCatalog needs a complete base list");
  std::lock_guard lock(mutex_);
  // Clearing and refilling happen under one lock, so readers never see the catalog empty in
  // between.
  catalogs_[accountID].clear();
  upsertLocked(accountID, std::move(descriptors), discoveredAt);
  co_return;
}

asio::awaitable<void> RecordingMailboxStore::mergeMailboxCatalog(Uuid accountID,
                                                                 std::vector<MailboxDescriptor> descriptors,
                                                                 Timestamp discoveredAt) {
  log_->record("mailboxes.mergeMailboxCatalog", accountID.text() + "," + std::to_string(descriptors.size()));
  std::lock_guard lock(mutex_);
  // Nothing is cleared, so mailboxes missing from this list keep their stored values and their
  // older discovery time.
  upsertLocked(accountID, std::move(descriptors), discoveredAt);
  co_return;
}

asio::awaitable<void> RecordingMailboxStore::updateMailboxCounts(MailboxKey key,
                                                                 std::optional<std::int64_t> messageCount,
                                                                 std::optional<std::int64_t> unreadCount,
                                                                 MailboxCountSource countSource) {
  log_->record("mailboxes.updateMailboxCounts", key.id());
  std::lock_guard lock(mutex_);
  for (auto& descriptor : catalogs_[key.accountID()])
    if (descriptor.key == key) {
      // Absent counts are written too and erase the stored numbers. A key that matches no
      // descriptor changes none and raises no error.
      descriptor.messageCount = messageCount;
      descriptor.unreadCount = unreadCount;
      descriptor.countSource = countSource;
    }
  co_return;
}

asio::awaitable<void> RecordingMailboxStore::markMailboxCatalogStale(Uuid accountID,
                                                                     MailboxNamespaceKind namespaceKind) {
  log_->record("mailboxes.markMailboxCatalogStale", accountID.text() + "," + std::string(rawText(namespaceKind)));
  std::lock_guard lock(mutex_);
  for (auto& descriptor : catalogs_[accountID])
    if (descriptor.key.namespaceKind() == namespaceKind) descriptor.isStale = true;
  co_return;
}

asio::awaitable<std::vector<MailboxSyncStateDiagnostics>> RecordingMailboxStore::loadMailboxSyncDiagnostics(
    Uuid accountID) {
  log_->record("mailboxes.loadMailboxSyncDiagnostics", accountID.text());
  std::lock_guard lock(mutex_);
  co_return syncDiagnostics_[accountID];
}

void RecordingMailboxStore::seedCatalog(const Uuid& accountID, std::vector<MailboxDescriptor> descriptors) {
  std::lock_guard lock(mutex_);
  // Stored as given: discovery times are kept and equal keys are not merged, unlike a catalog that
  // comes in through upsertLocked.
  catalogs_[accountID] = std::move(descriptors);
}

void RecordingMailboxStore::seedSyncDiagnostics(const Uuid& accountID, std::vector<MailboxSyncStateDiagnostics> rows) {
  std::lock_guard lock(mutex_);
  syncDiagnostics_[accountID] = std::move(rows);
}

std::vector<MailboxDescriptor> RecordingMailboxStore::storedCatalog(const Uuid& accountID) const {
  std::lock_guard lock(mutex_);
  // Uses find because operator[] would insert an entry and cannot be called on a const map.
  auto it = catalogs_.find(accountID);
  return it == catalogs_.end() ? std::vector<MailboxDescriptor>{} : it->second;
}

}  // namespace tolvanic
