#pragma once
// Names (README): `Postline…` is the mail engine's IMAP and SMTP client of an account.

#include <exception>
#include <functional>
#include <optional>
#include <memory>
#include <stdexcept>
#include <string>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "async/actor.h"
#include "async/cancellation.h"
#include "common/timestamp.h"
#include "common/uuid.h"
#include "domain/account_operation_token.h"
#include "domain/mailbox_key.h"
#include "mailengine/engine_mailbox_remote_snapshot.h"
#include "mailengine/inbox_syncing.h"
#include "store/message_repository.h"

namespace tolvanic {

class PostlineAccountClient;

// A sync that failed, by the step that failed. Carries the underlying error; no text of its own.
class AccountSyncError : public std::runtime_error {
 public:
  enum class Kind { remoteFailure, persistenceFailure, cutoffComputationFailed };

  static AccountSyncError remoteFailure(std::exception_ptr underlying);
  static AccountSyncError persistenceFailure(std::exception_ptr underlying);
  static AccountSyncError cutoffComputationFailed();

  Kind kind() const { return kind_; }
  // The error of the failed step (null for cutoffComputationFailed).
  const std::exception_ptr& underlying() const { return underlying_; }

 private:
  AccountSyncError(Kind kind, std::exception_ptr underlying);
  Kind kind_;
  std::exception_ptr underlying_;
};

// What a cache that cannot reconcile snapshots answers every write with.
class ReconciliationWriteFaceUnavailableError : public std::runtime_error {
 public:
  ReconciliationWriteFaceUnavailableError() : std::runtime_error("ReconciliationWriteFaceUnavailableError") {}
};

// Where the Sent mailbox of an account is, as the account client resolves it.
class SentMailboxResolving {
 public:
  virtual ~SentMailboxResolving() = default;
  virtual asio::awaitable<std::string> resolveSentMailboxPath(Uuid accountID, CancellationToken token) = 0;
};

// Brings one mailbox of one account up to date: the last 30 calendar days read from the server as one snapshot and
// reconciled into the store in one transaction under an operation token taken before any traffic.
//
// A mailbox's first sync (the store holds no sync state for it) also stores each batch of summaries as it arrives,
// in a short write of its own under the same token, while the next batch is read; the reconciliation at the end then
// finds those rows written and adds the sync state and the removals. So a first sync costs about its read, and one
// cut off half-way leaves rows the server reported but no sync state: the next sync is a first sync again and
// completes it.
//
// Contract:
// - An actor without mutable state: several syncs may run at once (the reader takes the account's command permit,
//   the store serialises its writes).
// - Failures are classified by step: token, the sync-state check, store conversion, batch writes and reconciliation
//   → persistenceFailure (a failed batch write ends the read); the read → remoteFailure; a calendar without an
//   answer → cutoffComputationFailed. CancellationError is never wrapped: a fresh one is thrown in its place. A sync
//   with sync state writes nothing unless the reconciliation succeeds; a first sync writes nothing but true server
//   rows before it. Every batch write started has ended when a sync returns or throws.
// - The result of a first sync lists as inserted what its batch writes inserted too.
// - Paths "inbox" in any letter case mean INBOX; any other path is used as given.
class AccountSyncCoordinator final : public Actor,
                                     public InboxSyncing,
                                     public std::enable_shared_from_this<AccountSyncCoordinator> {
 public:
  using Clock = std::function<Timestamp()>;
  using TokenMinting = std::function<asio::awaitable<AccountOperationToken>(Uuid)>;
  // The window start for a time: 30 calendar days before it in the current time zone, or nullopt.
  using CutoffCalendar = std::function<std::optional<Timestamp>(Timestamp)>;

  static std::shared_ptr<AccountSyncCoordinator> create(const asio::any_io_executor& executor,
                                                        std::shared_ptr<MailboxSnapshotSyncReading> reader,
                                                        std::shared_ptr<MailboxReconciliationApplying> reconciler,
                                                        Clock now, TokenMinting mintToken);
  // As the composition root wires it: the account client reads and resolves the Sent mailbox; a cache that cannot
  // reconcile makes every sync fail with persistenceFailure(ReconciliationWriteFaceUnavailableError).
  static std::shared_ptr<AccountSyncCoordinator> wired(const asio::any_io_executor& executor,
                                                       std::shared_ptr<PostlineAccountClient> remote,
                                                       std::shared_ptr<MessageCaching> cache, Clock now,
                                                       TokenMinting mintToken);

  using InboxSyncing::reconcileInbox;
  using InboxSyncing::resolveSentMailbox;
  using InboxSyncing::syncInbox;
  using InboxSyncing::syncMailbox;
  using InboxSyncing::syncMailboxWindow;
  asio::awaitable<void> syncInbox(Uuid accountID, CancellationToken token) override;
  asio::awaitable<MailboxReconciliationResult> reconcileInbox(Uuid accountID, CancellationToken token) override;
  asio::awaitable<std::string> resolveSentMailbox(Uuid accountID, CancellationToken token) override;
  asio::awaitable<void> syncMailbox(Uuid accountID, std::string mailboxPath, CancellationToken token) override;
  asio::awaitable<MailboxReconciliationResult> syncMailboxWindow(Uuid accountID, std::string mailboxPath,
                                                                 CancellationToken token) override;

  // Replaces the calendar (tests).
  void setCutoffCalendar(CutoffCalendar calendar) { cutoffCalendar_ = std::move(calendar); }

 private:
  AccountSyncCoordinator(const asio::any_io_executor& executor, std::shared_ptr<MailboxSnapshotSyncReading> reader,
                         std::shared_ptr<MailboxReconciliationApplying> reconciler,
                         std::shared_ptr<SentMailboxResolving> discoveryRemote, Clock now, TokenMinting mintToken);

  const std::shared_ptr<MailboxSnapshotSyncReading> reader_;
  const std::shared_ptr<MailboxReconciliationApplying> reconciler_;
  const std::shared_ptr<SentMailboxResolving> discoveryRemote_;
  const Clock now_;
  const TokenMinting mintToken_;
  CutoffCalendar cutoffCalendar_;
};

}  // namespace tolvanic
