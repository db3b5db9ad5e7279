/*
 * Turns a mailbox snapshot reported by the server into one write to the local cache, and builds
 * the typed errors that can refuse it. A snapshot is checked while it is constructed, so the later
 * steps can rely on its rules. Reconciliation then passes through a timed wrapper to the step that
 * checks the token and looks up the account's generation, and only after that queues the database
 * work. The result goes back up the same way and can tell which inserted messages deserve an
 * announcement.
 */
#include "store/message_repository.h"

#include "store/snapshot_reconciliation.h"

#include <algorithm>

namespace tolvanic {
namespace {

// The text becomes what() of the exception. The switch has no default, so a compiler can warn when
// a new kind lacks its case; the empty text after it is reached only by a value outside the
// enumeration.
const char* kindText(MessageRepositoryError::Kind kind) {
  switch (kind) {
    case MessageRepositoryError::Kind::mailboxPathMismatch:
      return "mailboxPathMismatch";
    case MessageRepositoryError::Kind::invalidSnapshotUIDValidity:
      return "invalidSnapshotUIDValidity";
    case MessageRepositoryError::Kind::duplicateMessageUIDInSnapshot:
      return "duplicateMessageUIDInSnapshot";
    case MessageRepositoryError::Kind::messageOutsideSnapshotWindow:
      return "messageOutsideSnapshotWindow";
    case MessageRepositoryError::Kind::messageIdentityMismatch:
      return "messageIdentityMismatch";
    case MessageRepositoryError::Kind::operationTokenStale:
      return "operationTokenStale";
    case MessageRepositoryError::Kind::corruptAccountMetadata:
      return "corruptAccountMetadata";
  }
  return "";
}

}  // namespace

// In kind(kind) the outer name is the member and the inner one the parameter. what() carries the
// kind's name alone; the details are in the fields each factory fills, and the rest keep their
// defaults, so that operator== can compare all of them whatever the kind.
MessageRepositoryError::MessageRepositoryError(Kind kind) : std::runtime_error(kindText(kind)), kind(kind) {}

MessageRepositoryError MessageRepositoryError::mailboxPathMismatch(std::string expected, std::string actual) {
  MessageRepositoryError error(Kind::mailboxPathMismatch);
  error.expectedText = std::move(expected);
  error.actualText = std::move(actual);
  return error;
}

MessageRepositoryError MessageRepositoryError::invalidSnapshotUIDValidity(std::uint32_t uidValidity) {
  MessageRepositoryError error(Kind::invalidSnapshotUIDValidity);
  error.number = uidValidity;
  return error;
}

MessageRepositoryError MessageRepositoryError::duplicateMessageUIDInSnapshot(MailboxKey mailboxKey, std::uint32_t uid) {
  MessageRepositoryError error(Kind::duplicateMessageUIDInSnapshot);
  error.mailboxKey = std::move(mailboxKey);
  error.number = uid;
  return error;
}

MessageRepositoryError MessageRepositoryError::messageOutsideSnapshotWindow(MailboxKey mailboxKey, std::uint32_t uid) {
  MessageRepositoryError error(Kind::messageOutsideSnapshotWindow);
  error.mailboxKey = std::move(mailboxKey);
  error.number = uid;
  return error;
}

MessageRepositoryError MessageRepositoryError::messageIdentityMismatch(MessageKey expected, MessageKey actual) {
  MessageRepositoryError error(Kind::messageIdentityMismatch);
  error.expectedKey = std::move(expected);
  error.actualKey = std::move(actual);
  return error;
}

MessageRepositoryError MessageRepositoryError::operationTokenStale(AccountOperationToken token) {
  MessageRepositoryError error(Kind::operationTokenStale);
  error.token = token;
  return error;
}

MessageRepositoryError MessageRepositoryError::corruptAccountMetadata(std::string text) {
  MessageRepositoryError error(Kind::corruptAccountMetadata);
  error.actualText = std::move(text);
  return error;
}

MailboxRemoteSnapshot::MailboxRemoteSnapshot(MailboxKey mailboxKey, std::uint32_t uidValidity, std::uint32_t uidNext,
                                             std::vector<MessageSummary> messages,
                                             std::set<std::uint32_t> remoteUIDsInWindow, Timestamp cutoff,
                                             Timestamp completedAt)
    : mailboxKey_(std::move(mailboxKey)),
      uidValidity_(uidValidity),
      uidNext_(uidNext),
      messages_(std::move(messages)),
      remoteUIDsInWindow_(std::move(remoteUIDsInWindow)),
      cutoff_(cutoff),
      completedAt_(completedAt) {
  // The check reads the members because the parameters have already been moved from. If it throws,
  // the constructor does not finish and no snapshot exists.
  checkSnapshotMessages(mailboxKey_, uidValidity_, messages_, &remoteUIDsInWindow_);
}

const MailboxReconciliationResult MailboxReconciliationResult::empty{};

std::vector<MessageSummary> MailboxReconciliationResult::newUnreadMessages() const {
  std::vector<MessageSummary> unread;
  // A changed UIDVALIDITY gives known mail new keys, so old messages would count as inserted. With
  // an earlier reconciliation, an unchanged UIDVALIDITY and three inserted messages of which one
  // is read, the two unread ones are returned in their order.
  if (hadPreviousSuccessfulReconciliation && !didChangeUIDValidity) {
    std::copy_if(insertedMessages.begin(), insertedMessages.end(), std::back_inserter(unread),
                 [](const MessageSummary& message) { return !message.isRead; });
  }
  return unread;
}

// The nullptr becomes an empty lookup function, so no generation source is set; the clock takes
// its default, Timestamp::now.
MessageRepository::MessageRepository(std::shared_ptr<DatabaseWriter> writer)
    : MessageRepository(std::move(writer), nullptr) {}

MessageRepository::MessageRepository(std::shared_ptr<DatabaseWriter> writer,
                                     GenerationLookup resolveLifecycleGeneration, Clock now)
    : writer_(std::move(writer)),
      resolveLifecycleGeneration_(std::move(resolveLifecycleGeneration)),
      now_(std::move(now)) {}

asio::awaitable<void> MessageRepository::applyRemoteSnapshot(MailboxRemoteSnapshot snapshot,
                                                             AccountOperationToken token) {
  co_await reconcileRemoteSnapshot(std::move(snapshot), token);
}

asio::awaitable<MailboxReconciliationResult> MessageRepository::reconcileRemoteSnapshot(MailboxRemoteSnapshot snapshot,
                                                                                        AccountOperationToken token) {
  auto interval = performanceRecorder_.beginInterval(StoreOperationKind::reconciliationSnapshot);
  // Counted here because the snapshot is moved away below.
  const auto messageCount = static_cast<std::int64_t>(snapshot.messages().size());
  std::optional<MailboxReconciliationResult> result;
  try {
    result = co_await applyReconciliation(std::move(snapshot), token);
  } catch (...) {
    // No message count can be -1, so a failed run stays distinct from an empty snapshot, which
    // ends with 0. The exception still reaches the caller.
    interval.end(-1);
    throw;
  }
  interval.end(messageCount);
  co_return std::move(*result);
}

asio::awaitable<MailboxReconciliationResult> MessageRepository::applyReconciliation(MailboxRemoteSnapshot snapshot,
                                                                                    AccountOperationToken token) {
  // The lookup is awaited before the write because the body below is a plain function and cannot
  // suspend. It also has to come before the snapshot is moved into that body.
  const auto currentGeneration = co_await currentGenerationFor(token, snapshot.mailboxKey().accountID());
  // The body owns the snapshot and copies the token and generation, so it holds no reference into
  // this coroutine.
  auto body = [snapshot = std::move(snapshot), token, currentGeneration](SQLite::Database& db) {
    return reconcileSnapshot(db, snapshot, token, currentGeneration);
  };
  // The cache is what the server holds: a power loss may undo the latest reconciliations, never the database.
  co_return co_await writer_->write(std::move(body), WriteDurability::refetchable);
}

}  // namespace tolvanic
