// A mailbox's first sync stored batch by batch while the rest is read (see MailboxReconciliationApplying).

#include "store/message_repository.h"
#include "store/message_statements.h"
#include "store/snapshot_reconciliation.h"

#include <algorithm>
#include <memory>
#include <unordered_set>
#include <utility>

namespace tolvanic {

using namespace message_statements;

namespace {

const char* const stateExists =
    "SELECT EXISTS(SELECT 1 FROM mailbox_state\n"
    "WHERE account_id = ? AND namespace_kind = ? AND mailbox_path = ?)";

// What one batch write did: whether it stored the batch, and the positions in it of the messages it inserted.
struct BatchWritten {
  bool stored = false;
  std::vector<std::size_t> inserted;
};

BatchWritten writeBatch(SQLite::Database& db, const MailboxKey& mailbox, std::uint32_t uidValidity,
                        const std::vector<MessageSummary>& messages, const PreparedSummaryRows& rows,
                        const AccountOperationToken& token, std::optional<std::uint64_t> currentGeneration) {
  checkAccountFence(db, token, currentGeneration);
  const SqlArguments key = keyTriple(mailbox);
  BatchWritten outcome;
  if (fetchBool(db, stateExists, key)) {
    return outcome;
  }
  outcome.stored = true;
  const SqlArguments keyAndValidity = with(key, {sqlValue(uidValidity)});
  // Rows of another UIDVALIDITY can only be an earlier first sync's, cut off before the mailbox was made anew.
  if (holdsOtherUIDValidity(db, keyAndValidity)) {
    purgeMailboxRows(db, mailbox);
  }
  if (messages.empty()) {
    return outcome;
  }
  const auto [lowest, highest] =
      std::minmax_element(messages.begin(), messages.end(),
                          [](const MessageSummary& a, const MessageSummary& b) { return a.key.uid() < b.key.uid(); });
  const auto stored = collectRows(db,
                                  "SELECT uid FROM message_summaries\n"
                                  "WHERE account_id = ? AND namespace_kind = ? AND mailbox_path = ?\n"
                                  "  AND uid_validity = ? AND uid BETWEEN ? AND ?",
                                  with(keyAndValidity, {sqlValue(lowest->key.uid()), sqlValue(highest->key.uid())}),
                                  [](SQLite::Statement& row) { return row.getColumn(0).getInt64(); });
  const std::unordered_set<std::int64_t> storedUIDs(stored.begin(), stored.end());
  for (std::size_t i = 0; i < messages.size(); ++i) {
    if (!storedUIDs.count(messages[i].key.uid())) {
      outcome.inserted.push_back(i);
    }
  }
  upsertSnapshotMessages(db, mailbox, uidValidity, rows);
  return outcome;
}

}  // namespace

asio::awaitable<bool> MailboxReconciliationApplying::hasSyncState(MailboxKey) { co_return true; }

asio::awaitable<FirstSyncBatchOutcome> MailboxReconciliationApplying::storeFirstSyncBatch(MailboxKey, std::uint32_t,
                                                                                          Timestamp,
                                                                                          std::vector<MessageSummary>,
                                                                                          AccountOperationToken) {
  co_return FirstSyncBatchOutcome{};
}

asio::awaitable<bool> MessageRepository::hasSyncState(MailboxKey mailbox) {
  auto body = [mailbox = std::move(mailbox)](SQLite::Database& db) {
    return fetchBool(db, stateExists, keyTriple(mailbox));
  };
  co_return co_await writer_->read(std::move(body));
}

asio::awaitable<FirstSyncBatchOutcome> MessageRepository::storeFirstSyncBatch(MailboxKey mailbox,
                                                                              std::uint32_t uidValidity,
                                                                              Timestamp cutoff,
                                                                              std::vector<MessageSummary> messages,
                                                                              AccountOperationToken token) {
  checkSnapshotMessages(mailbox, uidValidity, messages);
  // The reconciliation would prune them again at once.
  std::erase_if(messages, [cutoff](const MessageSummary& message) { return message.receivedAt < cutoff; });
  const auto currentGeneration = co_await currentGenerationFor(token, mailbox.accountID());
  // Shared with the write, which only reads them: the inserted ones are moved out once it has ended (a write may
  // run again after another write of its transaction failed, so it cannot give them up itself).
  const auto batch = std::make_shared<std::vector<MessageSummary>>(std::move(messages));
  // Payloads, digests and link identifiers are worked out here, beside the read, so that the writer keeps pace.
  const auto rows = prepareSummaryRows(mailbox, *batch);
  auto body = [mailbox = std::move(mailbox), uidValidity, batch, rows, token, currentGeneration](SQLite::Database& db) {
    return writeBatch(db, mailbox, uidValidity, *batch, *rows, token, currentGeneration);
  };
  // Server rows the next sync fetches again: their commits need not wait for the disk. The reconciliation ending the
  // sync ends the stream of its batches.
  const auto written =
      co_await writer_->write(std::move(body), WriteDurability::refetchable, WritePattern::appendingStream);
  FirstSyncBatchOutcome outcome;
  outcome.stored = written.stored;
  outcome.insertedMessages.reserve(written.inserted.size());
  for (const std::size_t i : written.inserted) outcome.insertedMessages.push_back(std::move((*batch)[i]));
  co_return outcome;
}

}  // namespace tolvanic
