/*
 * Declares how mailbox catalogues are loaded, replaced, merged and marked stale, as an abstract
 * interface and its database-backed implementation. Callers can depend on the interface alone,
 * while MailboxRepository does the work through a shared DatabaseWriter. Replacing and merging
 * bring rows in and repeat the election that loadCanonicalMailbox depends on; updating counts or
 * marking stale only touches rows that already exist. Refusals reach the awaiting caller as
 * MailboxRepositoryError.
 */
#pragma once

#include "common/timestamp.h"
#include "common/uuid.h"
#include "domain/mailbox_count_source.h"
#include "domain/mailbox_descriptor.h"
#include "domain/mailbox_key.h"
#include "domain/mailbox_namespace_kind.h"
#include "domain/mailbox_role.h"
#include "store/database_writer.h"

#include <asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tolvanic {

// One exception type for refused writes and unreadable rows. Callers branch on kind and read only
// the fields noted for it, since the rest hold defaults.
class MailboxRepositoryError : public std::runtime_error {
 public:
  enum class Kind {
    accountMismatch,
    nonPersonalNamespace,
    duplicateMailboxPathInSnapshot,
    accountDeleted,
    partialSnapshotRejectedForCompleteReplace,
    corruptCatalogRow,
  };

  static MailboxRepositoryError accountMismatch(Uuid expected, Uuid actual);
  static MailboxRepositoryError nonPersonalNamespace(MailboxNamespaceKind kind);
  static MailboxRepositoryError duplicateMailboxPathInSnapshot(std::string path);
  static MailboxRepositoryError accountDeleted(Uuid accountID);
  static MailboxRepositoryError partialSnapshotRejectedForCompleteReplace();
  static MailboxRepositoryError corruptCatalogRow();

  Kind kind;
  Uuid expected;                                                        // accountMismatch; accountDeleted: the account
  Uuid actual;                                                          // accountMismatch
  MailboxNamespaceKind namespaceKind = MailboxNamespaceKind::personal;  // nonPersonalNamespace
  std::string path;                                                     // duplicateMailboxPathInSnapshot

  // what() is left out because its text follows from kind alone.
  friend bool operator==(const MailboxRepositoryError& a, const MailboxRepositoryError& b) {
    return a.kind == b.kind && a.expected == b.expected && a.actual == b.actual && a.namespaceKind == b.namespaceKind &&
           a.path == b.path;
  }

 private:
  // Private so that errors come from the factories, which pair each kind with the fields it needs.
  explicit MailboxRepositoryError(Kind kind);
};

// One mailbox_state row as the operational diagnostics show it.
struct MailboxSyncStateDiagnostics {
  Uuid accountID;
  MailboxNamespaceKind namespaceKind = MailboxNamespaceKind::personal;
  std::string mailboxPath;
  std::uint32_t uidValidity = 0;
  // Empty when the column is NULL, which keeps a missing value apart from a stored 0.
  std::optional<std::uint32_t> highestSeenUID;
  std::optional<Timestamp> lastReconciledAt;
  std::optional<Timestamp> lastSuccessfulSyncAt;

  friend bool operator==(const MailboxSyncStateDiagnostics&, const MailboxSyncStateDiagnostics&) = default;
};

// What the coordinator holds of the mailbox catalogue.
class MailboxCatalogPersisting {
 public:
  virtual ~MailboxCatalogPersisting() = default;
  virtual asio::awaitable<std::vector<MailboxDescriptor>> loadMailboxCatalog(Uuid accountID) = 0;
  // The catalogues of several accounts in one read, each ordered as loadMailboxCatalog orders it; an account
  // without stored mailboxes has an empty entry.
  virtual asio::awaitable<std::map<Uuid, std::vector<MailboxDescriptor>>> loadMailboxCatalogs(
      std::vector<Uuid> accountIDs) = 0;
  // Gives nullopt when no stored mailbox carries the canonical flag for the role in that
  // namespace. The election skips custom, so that role has no winner to find.
  virtual asio::awaitable<std::optional<MailboxDescriptor>> loadCanonicalMailbox(
      Uuid accountID, MailboxRole role, MailboxNamespaceKind namespaceKind) = 0;
  // In MailboxRepository, descriptors must be the complete personal list: with isCompleteBaseList
  // false it throws and writes nothing, otherwise stored mailboxes missing from the list are
  // deleted along with their cached data. It also throws if an entry belongs to another account or
  // namespace or repeats a path.
  virtual asio::awaitable<void> replaceMailboxCatalog(Uuid accountID, std::vector<MailboxDescriptor> descriptors,
                                                      bool isCompleteBaseList, Timestamp discoveredAt) = 0;
  // Takes a partial list and leaves the mailboxes it does not name in place, though the canonical
  // flag may move to or from them.
  virtual asio::awaitable<void> mergeMailboxCatalog(Uuid accountID, std::vector<MailboxDescriptor> descriptors,
                                                    Timestamp discoveredAt) = 0;
  // Overwrites both counts, even with an empty optional, and has no effect for a mailbox that is
  // not stored.
  virtual asio::awaitable<void> updateMailboxCounts(MailboxKey key, std::optional<std::int64_t> messageCount,
                                                    std::optional<std::int64_t> unreadCount,
                                                    MailboxCountSource countSource) = 0;
  virtual asio::awaitable<void> markMailboxCatalogStale(Uuid accountID, MailboxNamespaceKind namespaceKind) = 0;
  virtual asio::awaitable<std::vector<MailboxSyncStateDiagnostics>> loadMailboxSyncDiagnostics(Uuid accountID) = 0;

  // Not a coroutine itself: it hands on the awaitable of the virtual call, so with a coroutine
  // behind it nothing runs until the caller awaits the result.
  asio::awaitable<void> markPersonalCatalogStale(Uuid accountID) {
    return markMailboxCatalogStale(accountID, MailboxNamespaceKind::personal);
  }
};

// Each account's mailbox catalogue with the election of one canonical mailbox per role. Writes are refused with
// accountDeleted once the account has a deletion tombstone; the check runs inside the write's own transaction.
class MailboxRepository final : public MailboxCatalogPersisting {
 public:
  using Clock = std::function<Timestamp()>;

  explicit MailboxRepository(std::shared_ptr<DatabaseWriter> writer, Clock now = Timestamp::now);

  asio::awaitable<std::vector<MailboxDescriptor>> loadMailboxCatalog(Uuid accountID) override;
  asio::awaitable<std::map<Uuid, std::vector<MailboxDescriptor>>> loadMailboxCatalogs(
      std::vector<Uuid> accountIDs) override;
  asio::awaitable<std::optional<MailboxDescriptor>> loadCanonicalMailbox(Uuid accountID, MailboxRole role,
                                                                         MailboxNamespaceKind namespaceKind) override;
  asio::awaitable<std::vector<MailboxSyncStateDiagnostics>> loadMailboxSyncDiagnostics(Uuid accountID) override;
  asio::awaitable<void> replaceMailboxCatalog(Uuid accountID, std::vector<MailboxDescriptor> descriptors,
                                              bool isCompleteBaseList, Timestamp discoveredAt) override;
  asio::awaitable<void> mergeMailboxCatalog(Uuid accountID, std::vector<MailboxDescriptor> descriptors,
                                            Timestamp discoveredAt) override;
  asio::awaitable<void> updateMailboxCounts(MailboxKey key, std::optional<std::int64_t> messageCount,
                                            std::optional<std::int64_t> unreadCount,
                                            MailboxCountSource countSource) override;
  asio::awaitable<void> markMailboxCatalogStale(Uuid accountID, MailboxNamespaceKind namespaceKind) override;

 private:
  std::shared_ptr<DatabaseWriter> writer_;
  // Passed in through the constructor, so a caller can supply a fixed time. Only
  // updateMailboxCounts reads it; the catalogue writes are given discoveredAt.
  Clock now_;
};

}  // namespace tolvanic
