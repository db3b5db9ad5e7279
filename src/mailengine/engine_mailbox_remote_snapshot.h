#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "async/cancellation.h"
#include "common/timestamp.h"
#include "common/uuid.h"
#include "domain/mailbox_key.h"
#include "domain/message_key.h"
#include "domain/message_summary.h"
#include "mailengine/any_mail_receiving.h"
#include "store/message_repository.h"

namespace tolvanic {

// The reading constants: the sync window in calendar days and the UIDs asked for per summary fetch.
struct MailboxRemoteReadingDefaults {
  static constexpr int windowDays = 30;
  static constexpr int summaryBatchSize = 500;
};

// A snapshot that breaks its invariants. Carries data only.
class MailboxSnapshotValidationError : public std::runtime_error {
 public:
  enum class Kind {
    invalidUIDValidity,
    uidValidityMismatch,
    duplicateMessageUID,
    messageOutsideWindow,
    messageIdentityMismatch
  };

  static MailboxSnapshotValidationError invalidUIDValidity(std::uint32_t uidValidity);
  static MailboxSnapshotValidationError uidValidityMismatch(MailboxKey mailbox, std::uint32_t expected,
                                                            std::uint32_t actual);
  static MailboxSnapshotValidationError duplicateMessageUID(MailboxKey mailbox, std::uint32_t uid);
  static MailboxSnapshotValidationError messageOutsideWindow(MailboxKey mailbox, std::uint32_t uid);
  static MailboxSnapshotValidationError messageIdentityMismatch(MessageKey expected, MessageKey actual);

  Kind kind;
  MailboxKey mailbox;
  std::uint32_t expected = 0;  // uidValidityMismatch; invalidUIDValidity: the value
  std::uint32_t actual = 0;    // uidValidityMismatch
  std::uint32_t uid = 0;       // duplicateMessageUID, messageOutsideWindow
  MessageKey expectedKey;      // messageIdentityMismatch
  MessageKey actualKey;

  friend bool operator==(const MailboxSnapshotValidationError& a, const MailboxSnapshotValidationError& b) {
    return a.kind == b.kind && a.mailbox == b.mailbox && a.expected == b.expected && a.actual == b.actual &&
           a.uid == b.uid && a.expectedKey == b.expectedKey && a.actualKey == b.actualKey;
  }

 private:
  explicit MailboxSnapshotValidationError(Kind kind);
};

// A snapshot read asked of the wrong account or of a receiver that cannot read snapshots. Carries data only.
class MailboxSnapshotError : public std::runtime_error {
 public:
  enum class Kind { accountMismatch, unsupportedReceiver };

  static MailboxSnapshotError accountMismatch(Uuid requestedAccountID, Uuid keyAccountID);
  static MailboxSnapshotError unsupportedReceiver(std::string operation);

  Kind kind;
  Uuid requestedAccountID;
  Uuid keyAccountID;
  std::string operation;

  friend bool operator==(const MailboxSnapshotError& a, const MailboxSnapshotError& b) {
    return a.kind == b.kind && a.requestedAccountID == b.requestedAccountID && a.keyAccountID == b.keyAccountID &&
           a.operation == b.operation;
  }

 private:
  explicit MailboxSnapshotError(Kind kind);
};

// What the server holds for one mailbox inside the window: UIDVALIDITY, UIDNEXT, every UID inside the window and
// the summaries read for them, newest first. Only the validating constructor makes one.
class EngineMailboxRemoteSnapshot {
 public:
  // Throws MailboxSnapshotValidationError: UIDVALIDITY 0; then per message, at the first failure, a UID seen
  // before, a key of another mailbox or UIDVALIDITY, a UID outside the window.
  EngineMailboxRemoteSnapshot(MailboxKey mailboxKey, std::uint32_t uidValidity, std::uint32_t uidNext,
                              std::vector<MessageSummary> messages, std::set<std::uint32_t> remoteUIDsInWindow,
                              Timestamp cutoff, Timestamp completedAt);
  // An empty value with UIDVALIDITY 0, which no read returns (awaitables need a default).
  EngineMailboxRemoteSnapshot() = default;

  const MailboxKey& mailboxKey() const { return mailboxKey_; }
  std::uint32_t uidValidity() const { return uidValidity_; }
  std::uint32_t uidNext() const { return uidNext_; }
  const std::vector<MessageSummary>& messages() const { return messages_; }
  const std::set<std::uint32_t>& remoteUIDsInWindow() const { return remoteUIDsInWindow_; }
  Timestamp cutoff() const { return cutoff_; }
  Timestamp completedAt() const { return completedAt_; }

  // The store's snapshot of the same fields (which validates again, with MessageRepositoryError).
  MailboxRemoteSnapshot storeSnapshot() const&;
  MailboxRemoteSnapshot storeSnapshot() &&;  // the messages moved, not copied

  friend bool operator==(const EngineMailboxRemoteSnapshot&, const EngineMailboxRemoteSnapshot&) = default;

 private:
  MailboxKey mailboxKey_;
  std::uint32_t uidValidity_ = 0;
  std::uint32_t uidNext_ = 0;
  std::vector<MessageSummary> messages_;
  std::set<std::uint32_t> remoteUIDsInWindow_;
  Timestamp cutoff_;
  Timestamp completedAt_;
};

// `uids` in fetch batches: none for an empty set, the whole set when it fits, else ascending runs of `size`
// (a size below 1 counts as 1).
std::vector<std::set<std::uint32_t>> uidBatches(const std::set<std::uint32_t>& uids, int size);

// Takes each batch of summaries of a windowed read as it arrives, already re-keyed to the mailbox and its
// UIDVALIDITY, before the next batch is asked for; an error it throws ends the read unchanged.
using SnapshotBatchSink = std::function<void(const std::vector<MessageSummary>& batch)>;

// The windowed read on `receiver`: SELECT, UIDVALIDITY check, UID SEARCH SINCE `cutoff`, summaries in batches
// (each re-keyed to the mailbox and its UIDVALIDITY and handed to `onBatch`, when set, as it arrives), newest
// first (equal times: higher UID first), validated. The caller holds the account's command permit. Cancellation is
// checked between the steps.
asio::awaitable<EngineMailboxRemoteSnapshot> readWindowedSnapshot(std::shared_ptr<MailboxSnapshotCommanding> receiver,
                                                                  MailboxKey mailboxKey, Timestamp cutoff,
                                                                  int batchSize, std::function<Timestamp()> now,
                                                                  SnapshotBatchSink onBatch,
                                                                  CancellationToken cancellation);

// How the sync reads one mailbox's snapshot.
class MailboxSnapshotSyncReading {
 public:
  virtual ~MailboxSnapshotSyncReading() = default;
  virtual asio::awaitable<EngineMailboxRemoteSnapshot> readMailboxSnapshot(Uuid accountID, MailboxKey mailboxKey,
                                                                           Timestamp cutoff,
                                                                           CancellationToken cancellation) = 0;
  // The same read, handing each batch of summaries to `onBatch` as it arrives. By default the read is made in one
  // piece and `onBatch` is never called.
  virtual asio::awaitable<EngineMailboxRemoteSnapshot> readMailboxSnapshotInBatches(Uuid accountID,
                                                                                    MailboxKey mailboxKey,
                                                                                    Timestamp cutoff,
                                                                                    SnapshotBatchSink onBatch,
                                                                                    CancellationToken cancellation);
};

}  // namespace tolvanic
