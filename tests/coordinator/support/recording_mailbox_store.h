/*
 * Declares an in-memory MailboxCatalogPersisting whose state is two maps keyed by account id, one
 * for mailbox descriptors and one for sync diagnostics. A test fills the maps through the seed
 * methods, hands the object to code that takes the interface, then reads the result back with
 * storedCatalog. The call log is owned jointly with whoever passed it in, so one log can serve
 * several recorders.
 */
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "coordinator/support/call_log.h"
#include "store/mailbox_repository.h"

namespace tolvanic {

// The mailbox catalogue store for tests, in memory: one personal catalogue per account, the canonical mailbox of a
// role is the one marked so, else the first of that role. Calls are logged as "mailboxes.<method>(<account id>...)".
class RecordingMailboxStore final : public MailboxCatalogPersisting {
 public:
  explicit RecordingMailboxStore(std::shared_ptr<CallLog> log) : log_(std::move(log)) {}

  // Arguments come by value because an asio::awaitable body does not start until it is awaited; a
  // reference to a caller's temporary could dangle by then.
  asio::awaitable<std::vector<MailboxDescriptor>> loadMailboxCatalog(Uuid accountID) override;
  asio::awaitable<std::map<Uuid, std::vector<MailboxDescriptor>>> loadMailboxCatalogs(
      std::vector<Uuid> accountIDs) override;
  asio::awaitable<std::optional<MailboxDescriptor>> loadCanonicalMailbox(Uuid accountID, MailboxRole role,
                                                                         MailboxNamespaceKind namespaceKind) override;
  asio::awaitable<void> replaceMailboxCatalog(Uuid accountID, std::vector<MailboxDescriptor> descriptors,
                                              bool isCompleteBaseList, Timestamp discoveredAt) override;
  asio::awaitable<void> mergeMailboxCatalog(Uuid accountID, std::vector<MailboxDescriptor> descriptors,
                                            Timestamp discoveredAt) override;
  asio::awaitable<void> updateMailboxCounts(MailboxKey key, std::optional<std::int64_t> messageCount,
                                            std::optional<std::int64_t> unreadCount,
                                            MailboxCountSource countSource) override;
  asio::awaitable<void> markMailboxCatalogStale(Uuid accountID, MailboxNamespaceKind namespaceKind) override;
  asio::awaitable<std::vector<MailboxSyncStateDiagnostics>> loadMailboxSyncDiagnostics(Uuid accountID) override;

  /// Test set-up and inspection, not logged.
  void seedCatalog(const Uuid& accountID, std::vector<MailboxDescriptor> descriptors);
  void seedSyncDiagnostics(const Uuid& accountID, std::vector<MailboxSyncStateDiagnostics> rows);
  std::vector<MailboxDescriptor> storedCatalog(const Uuid& accountID) const;

 private:
  void upsertLocked(const Uuid& accountID, std::vector<MailboxDescriptor> descriptors, Timestamp discoveredAt);

  std::shared_ptr<CallLog> log_;
  // Mutable so that const readers can lock it. It is not recursive, so a method holding it must
  // not call another that locks it.
  mutable std::mutex mutex_;
  // Vector order matters under the class's fallback to the first mailbox of a role.
  std::map<Uuid, std::vector<MailboxDescriptor>> catalogs_;
  std::map<Uuid, std::vector<MailboxSyncStateDiagnostics>> syncDiagnostics_;
};

}  // namespace tolvanic
