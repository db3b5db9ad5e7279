// The batch writes of a mailbox's first sync: what a batch writes and refuses, and that a process killed half-way
// through a first sync leaves committed batches that the next reconciliation completes.

#include "store/account_repository.h"
#include "store/message_repository.h"
#include "store_fixtures.h"
#include "sync_counting_vfs.h"
#include "support/sql_rows_text.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace tolvanic {
namespace {

const Uuid account = uuidNumber(1);
const MailboxKey inbox = inboxOf(account);
const Timestamp cutoff = Timestamp::fromReferenceSeconds(1000);

std::vector<MessageSummary> messagesOf(std::uint32_t uidValidity, std::uint32_t from, std::uint32_t to) {
  std::vector<MessageSummary> messages;
  for (std::uint32_t uid = from; uid <= to; ++uid) {
    auto message = sampleMessage(inbox, uidValidity, uid, 2000 + uid, uid % 3 == 0);
    message.messageID = "<" + std::to_string(uid) + "@example.com>";
    if (uid % 2 == 0) message.inReplyTo = "<" + std::to_string(uid - 1) + "@example.com>";
    messages.push_back(std::move(message));
  }
  return messages;
}

MailboxRemoteSnapshot snapshotOf(std::uint32_t uidValidity, std::vector<MessageSummary> messages) {
  std::set<std::uint32_t> window;
  for (const auto& message : messages) window.insert(message.key.uid());
  return MailboxRemoteSnapshot(inbox, uidValidity, 1000, std::move(messages), std::move(window), cutoff,
                               Timestamp::fromReferenceSeconds(5000));
}

std::vector<std::uint32_t> uidsOf(const std::vector<MessageSummary>& messages) {
  std::vector<std::uint32_t> uids;
  for (const auto& message : messages) uids.push_back(message.key.uid());
  return uids;
}

void addAccount(AppDatabase& database) {
  AccountRepository accounts(database.writer);
  awaitOn(accounts.saveAccount(sampleAccount(account, "alice@example.com")));
}

// The rows by UID (row ids differ between a batched and a whole first sync), the sync state, the link identifiers
// by UID and the full-text index after its own check.
std::string contents(AppDatabase& database) {
  auto body = [](SQLite::Database& db) {
    db.exec("INSERT INTO message_search(message_search) VALUES ('integrity-check')");
    return sqlRowsText(db, {"SELECT uid_validity, uid, subject, received_at, is_read, payload FROM message_summaries "
                            "ORDER BY uid",
                            "SELECT uid_validity, highest_seen_uid, last_successful_sync_at FROM mailbox_state",
                            "SELECT t.token, s.uid FROM message_thread_tokens t JOIN message_summaries s "
                            "USING (row_id) ORDER BY 1, 2",
                            "SELECT s.uid FROM message_search JOIN message_summaries s ON s.row_id = "
                            "message_search.rowid WHERE message_search MATCH 'subject' ORDER BY 1"});
  };
  return awaitOn(database.writer->write(body));
}

struct FirstSyncBatchesTest : ::testing::Test {
  StoreFixture store;
  std::optional<std::uint64_t> generation = 3;
  MessageRepository repository{store.database.writer,
                               [this](Uuid) -> asio::awaitable<std::optional<std::uint64_t>> { co_return generation; }};
  AccountOperationToken token{account, 3};

  void SetUp() override { addAccount(store.database); }

  FirstSyncBatchOutcome storeBatch(std::uint32_t uidValidity, std::vector<MessageSummary> messages) {
    return awaitOn(repository.storeFirstSyncBatch(inbox, uidValidity, cutoff, std::move(messages), token));
  }
};

TEST_F(FirstSyncBatchesTest, BatchesInsertLeaveOutOldMessagesAndDropRowsOfAnotherUidValidity) {
  EXPECT_FALSE(awaitOn(repository.hasSyncState(inbox)));
  const auto first = storeBatch(7, messagesOf(7, 1, 6));
  EXPECT_TRUE(first.stored);
  EXPECT_EQ(uidsOf(first.insertedMessages), (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 6}));
  // The same UIDs again, one changed: nothing new.
  auto again = messagesOf(7, 4, 6);
  again[0].isRead = !again[0].isRead;
  EXPECT_TRUE(storeBatch(7, again).insertedMessages.empty());
  EXPECT_EQ(store.count("SELECT is_read FROM message_summaries WHERE uid = 4"), again[0].isRead ? 1 : 0);

  // A first sync cut off before the mailbox was made anew: the old UIDVALIDITY's rows go with the next batch.
  auto renewed = messagesOf(9, 1, 3);
  renewed[1].receivedAt = Timestamp::fromReferenceSeconds(500);  // before the cutoff: left out
  const auto second = storeBatch(9, renewed);
  EXPECT_EQ(uidsOf(second.insertedMessages), (std::vector<std::uint32_t>{1, 3}));
  EXPECT_EQ(store.count("SELECT COUNT(*) FROM message_summaries"), 2);
  EXPECT_EQ(store.count("SELECT COUNT(*) FROM message_summaries WHERE uid_validity = 9"), 2);
  EXPECT_EQ(store.count("SELECT COUNT(*) FROM mailbox_state"), 0);
  EXPECT_FALSE(awaitOn(repository.hasSyncState(inbox)));
  // A lower UIDVALIDITY than the stored rows' drops them as well.
  EXPECT_EQ(uidsOf(storeBatch(5, messagesOf(5, 2, 2)).insertedMessages), (std::vector<std::uint32_t>{2}));
  EXPECT_EQ(store.count("SELECT COUNT(*) FROM message_summaries"), 1);
  EXPECT_EQ(store.count("SELECT COUNT(*) FROM message_summaries WHERE uid_validity = 5"), 1);
}

// The reconciliation that ends a first sync finds the batches' rows as it would write them: it rewrites none.
TEST_F(FirstSyncBatchesTest, TheReconciliationAfterTheBatchesRewritesNoneOfTheirRows) {
  storeBatch(7, messagesOf(7, 1, 4));
  storeBatch(7, messagesOf(7, 5, 8));
  store.execute("CREATE TEMP TABLE written (uid INTEGER)");
  store.execute(
      "CREATE TEMP TRIGGER written_on_update AFTER UPDATE ON message_summaries BEGIN INSERT INTO written VALUES "
      "(new.uid); END");
  store.execute(
      "CREATE TEMP TRIGGER written_on_insert AFTER INSERT ON message_summaries BEGIN INSERT INTO written VALUES "
      "(new.uid); END");
  const auto result = awaitOn(repository.reconcileRemoteSnapshot(snapshotOf(7, messagesOf(7, 1, 9)), token));
  EXPECT_EQ(uidsOf(result.insertedMessages), (std::vector<std::uint32_t>{9}));
  auto written = [](SQLite::Database& db) {
    return collectRows(db, "SELECT uid FROM temp.written ORDER BY uid", {},
                       [](SQLite::Statement& row) { return row.getColumn(0).getInt64(); });
  };
  EXPECT_EQ(awaitOn(store.database.writer->write(written)), (std::vector<std::int64_t>{9}));
}

TEST_F(FirstSyncBatchesTest, BatchesAreRefusedOnceTheMailboxHasSyncStateAndFencedAsReconciliationIs) {
  storeBatch(7, messagesOf(7, 1, 3));
  const auto before = contents(store.database);
  {
    SCOPED_TRACE("a generation that moved on");
    generation = 4;
    EXPECT_THROW(storeBatch(7, messagesOf(7, 4, 6)), MessageRepositoryError);
    generation = 3;
    EXPECT_EQ(contents(store.database), before);
  }
  {
    SCOPED_TRACE("a token of another account");
    const MailboxKey elsewhere = inboxOf(uuidNumber(2));
    EXPECT_THROW(awaitOn(repository.storeFirstSyncBatch(elsewhere, 7, cutoff, {}, token)), MessageRepositoryError);
  }
  {
    SCOPED_TRACE("a message of another UIDVALIDITY");
    EXPECT_THROW(storeBatch(8, messagesOf(7, 4, 4)), MessageRepositoryError);
    EXPECT_EQ(contents(store.database), before);
  }

  awaitOn(repository.reconcileRemoteSnapshot(snapshotOf(7, messagesOf(7, 1, 3)), token));
  EXPECT_TRUE(awaitOn(repository.hasSyncState(inbox)));
  const auto reconciled = contents(store.database);
  const auto refused = storeBatch(7, messagesOf(7, 4, 6));
  EXPECT_FALSE(refused.stored);
  EXPECT_TRUE(refused.insertedMessages.empty());
  EXPECT_EQ(contents(store.database), reconciled);

  AccountRepository accounts(store.database.writer);
  awaitOn(accounts.deleteAccount(account, 4));
  EXPECT_THROW(storeBatch(7, messagesOf(7, 4, 6)), MessageRepositoryError);
  EXPECT_EQ(store.count("SELECT COUNT(*) FROM message_summaries"), 0);
}

// A process killed with SIGKILL inside the third batch write of a first sync leaves the first two batches and no sync
// state; reconciling the whole snapshot then leaves what one reconciliation leaves in a new store.
TEST(FirstSyncBatchesCrash, AKillHalfWayLeavesCommittedBatchesThatTheNextSyncCompletes) {
  TempDir folder;
  const auto path = folder.path() / AppDatabase::fileName;
  {
    auto database = AppDatabase::open(path);
    addAccount(database);
  }  // every thread of the store has ended before the fork

  const bool killed = killWhenTold(path, [](AppDatabase& database, int fd) {
    MessageRepository repository(database.writer);
    ParkAfterRows park{fd, 250};  // half-way through the third batch
    auto install = [&park](SQLite::Database& db) {
      sqlite3_update_hook(db.getHandle(), &ParkAfterRows::onChange, &park);
    };
    awaitOn(database.writer->write(install));
    for (std::uint32_t first = 1; first <= 201; first += 100) {
      awaitOn(repository.storeFirstSyncBatch(inbox, 7, cutoff, messagesOf(7, first, first + 99), {account, 0}));
    }
  });
  ASSERT_TRUE(killed) << "the child never reached the middle of its third batch";

  auto database = AppDatabase::open(path);
  MessageRepository repository(database.writer);
  auto check = [](SQLite::Database& db) {
    SQLite::Statement integrity(db, "PRAGMA integrity_check");
    integrity.executeStep();
    return integrity.getColumn(0).getString() + " " +
           std::to_string(*fetchInteger(db, "SELECT COUNT(*) FROM message_summaries")) + " " +
           std::to_string(*fetchInteger(db, "SELECT COUNT(*) FROM mailbox_state"));
  };
  EXPECT_EQ(awaitOn(database.writer->read(check)), "ok 200 0");
  EXPECT_FALSE(awaitOn(repository.hasSyncState(inbox)));

  const auto completed =
      awaitOn(repository.reconcileRemoteSnapshot(snapshotOf(7, messagesOf(7, 1, 300)), {account, 0}));
  EXPECT_EQ(completed.insertedMessages.size(), 100u);
  StoreFixture whole;
  addAccount(whole.database);
  MessageRepository wholeRepository(whole.database.writer);
  awaitOn(wholeRepository.reconcileRemoteSnapshot(snapshotOf(7, messagesOf(7, 1, 300)), {account, 0}));
  EXPECT_EQ(contents(database), contents(whole.database));
}

// A batch holds server rows the next sync fetches again, so its commit does not sync the log; a synced write after
// it does, and with it the batch.
TEST(FirstSyncBatchDurability, ABatchLeavesTheLogUnsyncedAndTheNextAccountSaveSyncsIt) {
  SyncCountingVfs vfs;
  TempDir folder;
  auto database = AppDatabase::open(folder.path() / AppDatabase::fileName);
  addAccount(database);
  MessageRepository repository(database.writer);
  vfs.reset();
  EXPECT_TRUE(awaitOn(repository.storeFirstSyncBatch(inbox, 7, cutoff, messagesOf(7, 1, 50), {account, 0})).stored);
  EXPECT_EQ(vfs.logSyncs(), 0);
  AccountRepository accounts(database.writer);
  awaitOn(accounts.saveAccount(sampleAccount(uuidNumber(2), "bob@example.com")));
  EXPECT_GT(vfs.logSyncs(), 0);
}

}  // namespace
}  // namespace tolvanic
