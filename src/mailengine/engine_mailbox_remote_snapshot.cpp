/*
 * Reads a mailbox's recent messages from the server as one checked snapshot and converts it into
 * the form the store takes. The read selects the mailbox, searches for the UIDs in the window,
 * splits them into batches, and passes each fetched batch through a callback that re-keys it,
 * hands it to the caller's sink and collects it. The collected messages are then sorted and go
 * through the snapshot's constructor, where the rules are checked over the whole set. The search,
 * the fetches and the keys all rest on the one SELECT at the start, so no other mailbox may be
 * selected on that receiver until the read ends.
 */
#include "mailengine/engine_mailbox_remote_snapshot.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "common/stable_order.h"

namespace tolvanic {

namespace {

// Rules shared by the constructor and the read: the first broken one throws.
void validate(const MailboxKey& mailboxKey, std::uint32_t uidValidity, const std::vector<MessageSummary>& messages,
              const std::set<std::uint32_t>& window) {
  if (uidValidity == 0) throw MailboxSnapshotValidationError::invalidUIDValidity(0);
  // Duplicates are looked for message by message (so the first broken rule is the one thrown) only when a sorted
  // copy of the UIDs shows there are any.
  std::vector<std::uint32_t> uids;
  // With UIDs 7, 5, 7 the sorted copy 5, 7, 7 has equal neighbours, so the loop below fills `seen`
  // and throws at the second 7, unless the first 7 or the 5 breaks another rule earlier. Without
  // duplicates `seen` stays empty and costs nothing.
  uids.reserve(messages.size());
  for (const auto& message : messages) uids.push_back(message.key.uid());
  std::sort(uids.begin(), uids.end());
  const bool duplicates = std::adjacent_find(uids.begin(), uids.end()) != uids.end();
  std::set<std::uint32_t> seen;
  for (const auto& message : messages) {
    const auto uid = message.key.uid();
    if (duplicates && !seen.insert(uid).second)
      throw MailboxSnapshotValidationError::duplicateMessageUID(mailboxKey, uid);
    if (!(message.key.mailbox() == mailboxKey) || message.key.uidValidity() != uidValidity) {
      throw MailboxSnapshotValidationError::messageIdentityMismatch(
          MessageKey::fromStored(mailboxKey, uidValidity, uid), message.key);
    }
    // The check runs one way: a message must lie in the window, but a UID in the window without a
    // message passes.
    if (!window.count(uid)) throw MailboxSnapshotValidationError::messageOutsideWindow(mailboxKey, uid);
  }
}

}  // namespace

// The text is the same for every kind. Handlers tell errors apart by `kind` and the fields its
// factory fills; the others keep their defaults.
MailboxSnapshotValidationError::MailboxSnapshotValidationError(Kind kind)
    : std::runtime_error("MailboxSnapshotValidationError"), kind(kind) {}

MailboxSnapshotValidationError MailboxSnapshotValidationError::invalidUIDValidity(std::uint32_t uidValidity) {
  MailboxSnapshotValidationError error(Kind::invalidUIDValidity);
  error.expected = uidValidity;
  return error;
}

MailboxSnapshotValidationError MailboxSnapshotValidationError::uidValidityMismatch(MailboxKey mailbox,
                                                                                   std::uint32_t expected,
                                                                                   std::uint32_t actual) {
  MailboxSnapshotValidationError error(Kind::uidValidityMismatch);
  error.mailbox = std::move(mailbox);
  error.expected = expected;
  error.actual = actual;
  return error;
}

MailboxSnapshotValidationError MailboxSnapshotValidationError::duplicateMessageUID(MailboxKey mailbox,
                                                                                   std::uint32_t uid) {
  MailboxSnapshotValidationError error(Kind::duplicateMessageUID);
  error.mailbox = std::move(mailbox);
  error.uid = uid;
  return error;
}

MailboxSnapshotValidationError MailboxSnapshotValidationError::messageOutsideWindow(MailboxKey mailbox,
                                                                                    std::uint32_t uid) {
  MailboxSnapshotValidationError error(Kind::messageOutsideWindow);
  error.mailbox = std::move(mailbox);
  error.uid = uid;
  return error;
}

MailboxSnapshotValidationError MailboxSnapshotValidationError::messageIdentityMismatch(MessageKey expected,
                                                                                       MessageKey actual) {
  MailboxSnapshotValidationError error(Kind::messageIdentityMismatch);
  // The mailbox and UID are copied out of `expected` before the move below empties it.
  error.mailbox = expected.mailbox();
  error.uid = expected.uid();
  error.expectedKey = std::move(expected);
  error.actualKey = std::move(actual);
  return error;
}

MailboxSnapshotError::MailboxSnapshotError(Kind kind) : std::runtime_error("MailboxSnapshotError"), kind(kind) {}

MailboxSnapshotError MailboxSnapshotError::accountMismatch(Uuid requestedAccountID, Uuid keyAccountID) {
  MailboxSnapshotError error(Kind::accountMismatch);
  error.requestedAccountID = requestedAccountID;
  error.keyAccountID = keyAccountID;
  return error;
}

MailboxSnapshotError MailboxSnapshotError::unsupportedReceiver(std::string operation) {
  MailboxSnapshotError error(Kind::unsupportedReceiver);
  error.operation = std::move(operation);
  return error;
}

EngineMailboxRemoteSnapshot::EngineMailboxRemoteSnapshot(MailboxKey mailboxKey, std::uint32_t uidValidity,
                                                         std::uint32_t uidNext, std::vector<MessageSummary> messages,
                                                         std::set<std::uint32_t> remoteUIDsInWindow, Timestamp cutoff,
                                                         Timestamp completedAt)
    : mailboxKey_(std::move(mailboxKey)),
      uidValidity_(uidValidity),
      uidNext_(uidNext),
      messages_(std::move(messages)),
      remoteUIDsInWindow_(std::move(remoteUIDsInWindow)),
      cutoff_(cutoff),
      completedAt_(completedAt) {
  // Checks the members, since the parameters they were built from have been moved from by now.
  validate(mailboxKey_, uidValidity_, messages_, remoteUIDsInWindow_);
}

MailboxRemoteSnapshot EngineMailboxRemoteSnapshot::storeSnapshot() const& {
  return MailboxRemoteSnapshot(mailboxKey_, uidValidity_, uidNext_, messages_, remoteUIDsInWindow_, cutoff_,
                               completedAt_);
}

// Takes the messages and the UID window out of this snapshot, so neither may be read from it
// afterwards.
MailboxRemoteSnapshot EngineMailboxRemoteSnapshot::storeSnapshot() && {
  return MailboxRemoteSnapshot(mailboxKey_, uidValidity_, uidNext_, std::move(messages_),
                               std::move(remoteUIDsInWindow_), cutoff_, completedAt_);
}

std::vector<std::set<std::uint32_t>> uidBatches(const std::set<std::uint32_t>& uids, int size) {
  // Compared while still signed: a negative size cast first would become a huge batch.
  const std::size_t effective = size < 1 ? 1 : static_cast<std::size_t>(size);
  std::vector<std::set<std::uint32_t>> batches;
  if (uids.empty()) return batches;
  if (uids.size() <= effective) return {uids};
  // The inner loop advances `it` by at least one UID each round, so the loop ends and no batch is
  // empty. 1200 UIDs at size 500 give batches of 500, 500 and 200.
  for (auto it = uids.begin(); it != uids.end();) {  // a std::set iterates ascending
    auto& batch = batches.emplace_back();
    for (std::size_t i = 0; i < effective && it != uids.end(); ++i, ++it) batch.insert(*it);
  }
  return batches;
}

asio::awaitable<EngineMailboxRemoteSnapshot> readWindowedSnapshot(std::shared_ptr<MailboxSnapshotCommanding> receiver,
                                                                  MailboxKey mailboxKey, Timestamp cutoff,
                                                                  int batchSize, std::function<Timestamp()> now,
                                                                  SnapshotBatchSink onBatch,
                                                                  CancellationToken cancellation) {
  cancellation.throwIfCancelled();
  const auto path = mailboxKey.rawMailboxPath();
  const auto selected = co_await receiver->selectMailboxStatus(path, cancellation);
  cancellation.throwIfCancelled();
  // Checked before the search, because the constructor's own check would come only after the sink
  // had received batches keyed with 0.
  if (selected.uidValidity == 0) throw MailboxSnapshotValidationError::invalidUIDValidity(0);
  auto window = co_await receiver->searchUIDsSince(cutoff, cancellation);
  cancellation.throwIfCancelled();

  std::vector<MessageSummary> messages;
  messages.reserve(window.size());
  std::function<void(std::vector<MessageSummary>)> take = [&](std::vector<MessageSummary> fetched) {
    // The whole batch is checked and re-keyed before the sink sees it, so one UID outside the
    // window keeps the entire batch back. Batches handed over earlier are not recalled.
    for (auto& message : fetched) {
      const auto uid = message.key.uid();
      if (!window.count(uid)) throw MailboxSnapshotValidationError::messageOutsideWindow(mailboxKey, uid);
      message.key = MessageKey::fromStored(mailboxKey, selected.uidValidity, uid);
    }
    // Must come before the loop below, which moves the summaries out of `fetched`.
    if (onBatch) onBatch(fetched);
    for (auto& summary : fetched) messages.push_back(std::move(summary));
  };
  co_await receiver->fetchSummaryBatches(path, uidBatches(window, batchSize), std::move(take), cancellation);
  cancellation.throwIfCancelled();
  // Needed because batches run by ascending UID, not by time. Of two messages received at the same
  // moment with UIDs 4 and 9, 9 comes first.
  stableSortMovingOnce(messages, [](const MessageSummary& a, const MessageSummary& b) {
    if (a.receivedAt != b.receivedAt) return a.receivedAt > b.receivedAt;
    return a.key.uid() > b.key.uid();
  });
  const auto completedAt = now();
  // A UID delivered by two batches passes the callback's window check both times; the constructor
  // is what rejects it.
  co_return EngineMailboxRemoteSnapshot(std::move(mailboxKey), selected.uidValidity, selected.uidNext,
                                        std::move(messages), std::move(window), cutoff, completedAt);
}

asio::awaitable<void> MailboxSnapshotCommanding::fetchSummaryBatches(
    std::string mailboxPath, std::vector<std::set<std::uint32_t>> batches,
    std::function<void(std::vector<MessageSummary>)> onBatch, CancellationToken cancellation) {
  for (auto& batch : batches) {
    // The path is copied because the next round needs it again, while each batch is used once and
    // can be moved.
    onBatch(co_await fetchSummariesForUIDs(mailboxPath, std::move(batch), cancellation));
    // Looked at after the hand-over, so a batch already fetched still reaches `onBatch` when
    // cancellation arrives meanwhile. It also runs after the last batch.
    cancellation.throwIfCancelled();
  }
}

// The sink is dropped here, so callers must take the messages from the returned snapshot and not
// count on having seen them in batches.
asio::awaitable<EngineMailboxRemoteSnapshot> MailboxSnapshotSyncReading::readMailboxSnapshotInBatches(
    Uuid accountID, MailboxKey mailboxKey, Timestamp cutoff, SnapshotBatchSink, CancellationToken cancellation) {
  return readMailboxSnapshot(accountID, std::move(mailboxKey), cutoff, std::move(cancellation));
}

}  // namespace tolvanic
