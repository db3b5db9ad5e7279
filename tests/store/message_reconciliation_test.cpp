#include "store/account_repository.h"
#include "store/message_repository.h"
#include "store_fixtures.h"
#include "sync_counting_vfs.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>

namespace tolvanic {
namespace {

const Uuid account = uuidNumber(1);
const MailboxKey inbox = inboxOf(account);
constexpr double cutoff = 1000;
constexpr double completed = 5000;

MailboxRemoteSnapshot snapshotOf(std::uint32_t uidValidity, std::vector<MessageSummary> messages,
                                 std::set<std::uint32_t> window = {}) {
  for (const auto& message : messages) {
    window.insert(message.key.uid());
  }
  return MailboxRemoteSnapshot(inbox, uidValidity, 1000, std::move(messages), std::move(window),
                               Timestamp::fromReferenceSeconds(cutoff), Timestamp::fromReferenceSeconds(completed));
}

std::vector<std::uint32_t> uidsOf(const std::vector<MessageSummary>& messages) {
  std::vector<std::uint32_t> uids;
  for (const auto& message : messages) {
    uids.push_back(message.key.uid());
  }
  return uids;
}

struct MessageReconciliationTest : ::testing::Test {
  StoreFixture store;
  std::optional<std::uint64_t> registryGeneration;
  MessageRepository repository{store.database.writer, [this](Uuid) -> asio::awaitable<std::optional<std::uint64_t>> {
                                 co_return registryGeneration;
                               }};
  AccountOperationToken token{account, 3};

  void SetUp() override {
    AccountRepository accounts(store.database.writer);
    awaitOn(accounts.saveAccount(sampleAccount(account, "alice@example.com")));
    store.execute(
        "INSERT INTO mailbox_catalog (account_id, namespace_kind, mailbox_path, display_name, role, role_source, raw_attributes, is_selectable, is_canonical_for_role, count_source, is_stale) VALUES (?, 'personal', 'INBOX', 'Inbox', 'inbox', 'none', '[]', 1, 1, 'unknown', 0)",
        {account.text()});
  }

  MailboxReconciliationResult reconcile(MailboxRemoteSnapshot snapshot) {
    return awaitOn(repository.reconcileRemoteSnapshot(std::move(snapshot), token));
  }

  std::string cachedRows() {
    auto body = [](SQLite::Database& db) {
      std::string text;
      SQLite::Statement rows(
          db, "SELECT uid_validity || ':' || uid || ':' || is_read || is_starred FROM message_summaries ORDER BY uid");
      while (rows.executeStep()) {
        text += rows.getColumn(0).getString() + " ";
      }
      return text;
    };
    return awaitOn(store.database.writer->read(body));
  }

  // Everything the reconciliation may touch, as text, to show that a refused one changed nothing.
  std::string everything() {
    auto body = [](SQLite::Database& db) {
      std::string text;
      for (const char* sql : {"SELECT * FROM message_summaries ORDER BY row_id", "SELECT * FROM message_body_cache",
                              "SELECT * FROM mailbox_state", "SELECT * FROM mailbox_catalog"}) {
        SQLite::Statement rows(db, sql);
        while (rows.executeStep()) {
          for (int i = 0; i < rows.getColumnCount(); ++i) {
            text += rows.getColumn(i).getString() + "|";
          }
          text += "\n";
        }
      }
      return text;
    };
    return awaitOn(store.database.writer->read(body));
  }

  MessageRepositoryError::Kind failureOf(MailboxRemoteSnapshot snapshot) {
    try {
      reconcile(std::move(snapshot));
    } catch (const MessageRepositoryError& error) {
      return error.kind;
    }
    ADD_FAILURE() << "no MessageRepositoryError";
    return MessageRepositoryError::Kind::corruptAccountMetadata;
  }
};

TEST(MailboxRemoteSnapshot, ValidationReportsTheFirstFailureInOrder) {
  const auto other = inboxOf(account, "Archive");
  struct Case {
    const char* name;
    std::uint32_t uidValidity;
    std::vector<MessageSummary> messages;
    std::set<std::uint32_t> window;
    MessageRepositoryError expected;
  };
  const std::vector<Case> cases = {
      {"zero UIDVALIDITY",
       0,
       {sampleMessage(inbox, 7, 1, 2000), sampleMessage(inbox, 7, 1, 2000)},
       {1},
       MessageRepositoryError::invalidSnapshotUIDValidity(0)},
      {"duplicate before mismatch",
       7,
       {sampleMessage(inbox, 7, 1, 2000), sampleMessage(other, 7, 1, 2000)},
       {1},
       MessageRepositoryError::duplicateMessageUIDInSnapshot(inbox, 1)},
      {"other mailbox",
       7,
       {sampleMessage(other, 7, 2, 2000)},
       {},
       MessageRepositoryError::messageIdentityMismatch(MessageKey(inbox, 7, 2), MessageKey(other, 7, 2))},
      {"other UIDVALIDITY",
       7,
       {sampleMessage(inbox, 8, 2, 2000)},
       {},
       MessageRepositoryError::messageIdentityMismatch(MessageKey(inbox, 7, 2), MessageKey(inbox, 8, 2))},
      {"outside the window",
       7,
       {sampleMessage(inbox, 7, 1, 2000), sampleMessage(inbox, 7, 2, 2000)},
       {1},
       MessageRepositoryError::messageOutsideSnapshotWindow(inbox, 2)},
  };
  for (const auto& each : cases) {
    try {
      MailboxRemoteSnapshot(inbox, each.uidValidity, 10, each.messages, each.window, Timestamp(), Timestamp());
      ADD_FAILURE() << each.name;
    } catch (const MessageRepositoryError& error) {
      EXPECT_EQ(error, each.expected) << each.name;
    }
  }
}

TEST_F(MessageReconciliationTest, FirstReconciliationStoresTheWindowAndAnnouncesNothing) {
  const auto result = reconcile(snapshotOf(
      7, {sampleMessage(inbox, 7, 3, 3000), sampleMessage(inbox, 7, 1, 500), sampleMessage(inbox, 7, 2, 2000, true)}));
  EXPECT_FALSE(result.hadPreviousSuccessfulReconciliation);
  EXPECT_FALSE(result.didChangeUIDValidity);
  EXPECT_EQ(uidsOf(result.insertedMessages), (std::vector<std::uint32_t>{2, 3}));  // uid 1 is before the cutoff
  EXPECT_TRUE(result.newUnreadMessages().empty());
  EXPECT_EQ(cachedRows(), "7:2:10 7:3:00 ");
  EXPECT_EQ(store.count("SELECT highest_seen_uid FROM mailbox_state"), 3);
  EXPECT_EQ(store.count("SELECT COUNT(*) FROM mailbox_state WHERE last_successful_sync_at = ? AND retention_cutoff = ?",
                        {Timestamp::fromReferenceSeconds(completed).databaseText(),
                         Timestamp::fromReferenceSeconds(cutoff).databaseText()}),
            1);
  EXPECT_EQ(store.count(
                "SELECT message_count * 10 + unread_count FROM mailbox_catalog WHERE count_source = 'reconciledCache'"),
            21);

  const auto samples = repository.performanceRecorder().recentSamples();
  ASSERT_EQ(samples.size(), 1u);
  EXPECT_EQ(samples[0].kind, StoreOperationKind::reconciliationSnapshot);
  EXPECT_EQ(samples[0].rowCount, 3);
}

// The window is part of the mailbox: counts the server reported stay the mailbox's (18 unread of 40 here, the
// window holding three), and the cache's counts stand in only where the server reported none.
TEST_F(MessageReconciliationTest, ServerCountsOutliveTheWindowsCountsWhichFillOnlyWhatTheServerDidNotTell) {
  struct Case {
    const char* source;
    const char* expected;
  };
  for (const Case& c : {Case{"serverStatus", "40|18|serverStatus"}, Case{"unknown", "3|2|reconciledCache"},
                        Case{"staleCache", "3|2|reconciledCache"}, Case{"reconciledCache", "3|2|reconciledCache"}}) {
    store.execute("UPDATE mailbox_catalog SET message_count = 40, unread_count = 18, count_source = ?",
                  {std::string(c.source)});
    reconcile(snapshotOf(7, {sampleMessage(inbox, 7, 1, 2000), sampleMessage(inbox, 7, 2, 2000, true),
                             sampleMessage(inbox, 7, 3, 2500)}));
    auto body = [](SQLite::Database& db) {
      SQLite::Statement row(db,
                            "SELECT message_count || '|' || unread_count || '|' || count_source FROM mailbox_catalog");
      row.executeStep();
      return row.getColumn(0).getString();
    };
    EXPECT_EQ(awaitOn(store.database.writer->read(body)), c.expected) << c.source;
  }
}

TEST_F(MessageReconciliationTest, LaterReconciliationAnnouncesNewUnreadInTextOrderOfTheirIDs) {
  reconcile(snapshotOf(7, {sampleMessage(inbox, 7, 50, 2000)}));
  const auto result =
      reconcile(snapshotOf(7, {sampleMessage(inbox, 7, 50, 2000), sampleMessage(inbox, 7, 99, 4000),
                               sampleMessage(inbox, 7, 100, 4000), sampleMessage(inbox, 7, 101, 3500, true)}));
  EXPECT_TRUE(result.hadPreviousSuccessfulReconciliation);
  EXPECT_EQ(uidsOf(result.insertedMessages), (std::vector<std::uint32_t>{101, 100, 99}));
  EXPECT_EQ(uidsOf(result.newUnreadMessages()), (std::vector<std::uint32_t>{100, 99}));
}

TEST_F(MessageReconciliationTest, ServerFlagChangesReplaceTheCachedRow) {
  reconcile(snapshotOf(7, {sampleMessage(inbox, 7, 1, 2000)}));
  const auto rowID = store.count("SELECT row_id FROM message_summaries");
  auto changed = sampleMessage(inbox, 7, 1, 2000, true);
  changed.isStarred = true;
  const auto result = reconcile(snapshotOf(7, {changed}));
  EXPECT_TRUE(result.insertedMessages.empty());
  EXPECT_EQ(cachedRows(), "7:1:11 ");
  EXPECT_EQ(store.count("SELECT row_id FROM message_summaries"), rowID);
  EXPECT_EQ(awaitOn(repository.messageItem(changed.key))->summary, changed);
}

TEST_F(MessageReconciliationTest, UIDValidityChangeDropsTheWholeMailboxCache) {
  reconcile(snapshotOf(7, {sampleMessage(inbox, 7, 1, 2000), sampleMessage(inbox, 7, 2, 2000)}));
  store.execute(
      "INSERT INTO message_body_cache (account_id, namespace_kind, mailbox_path, uid_validity, uid, text_body) VALUES (?, 'personal', 'INBOX', 7, 1, 'b')",
      {account.text()});
  const auto result = reconcile(snapshotOf(8, {sampleMessage(inbox, 8, 1, 2000)}));
  EXPECT_TRUE(result.didChangeUIDValidity);
  EXPECT_EQ(uidsOf(result.insertedMessages), std::vector<std::uint32_t>{1});
  EXPECT_TRUE(result.newUnreadMessages().empty());
  EXPECT_EQ(cachedRows(), "8:1:00 ");
  EXPECT_EQ(store.count("SELECT COUNT(*) FROM message_body_cache"), 0);
  EXPECT_EQ(store.count("SELECT uid_validity FROM mailbox_state"), 8);
}

TEST_F(MessageReconciliationTest, UnlistedAndExpiredMessagesLeaveWithTheirBodies) {
  reconcile(snapshotOf(
      7, {sampleMessage(inbox, 7, 1, 2000), sampleMessage(inbox, 7, 2, 2000), sampleMessage(inbox, 7, 3, 2000)}));
  store.execute(
      "UPDATE message_summaries SET received_at = '2001-01-01 00:00:00.000' WHERE uid = 3");  // now older than the cutoff
  for (int uid : {1, 2, 3}) {
    store.execute(
        "INSERT INTO message_body_cache (account_id, namespace_kind, mailbox_path, uid_validity, uid, text_body) VALUES (?, 'personal', 'INBOX', 7, ?, 'b')",
        {account.text(), std::int64_t{uid}});
  }
  reconcile(snapshotOf(7, {sampleMessage(inbox, 7, 2, 2000)}, {2, 3}));
  EXPECT_EQ(cachedRows(), "7:2:00 ");
  EXPECT_EQ(store.count("SELECT group_concat(uid) FROM message_body_cache"), 2);
}

TEST_F(MessageReconciliationTest, EmptyWindowClearsTheMailboxAndTheHighestUID) {
  reconcile(snapshotOf(7, {sampleMessage(inbox, 7, 1, 2000)}));
  reconcile(snapshotOf(7, {}));
  EXPECT_EQ(cachedRows(), "");
  EXPECT_EQ(store.count("SELECT COUNT(*) FROM mailbox_state WHERE highest_seen_uid IS NULL AND last_seen_uid IS NULL"),
            1);
  EXPECT_EQ(store.count("SELECT message_count FROM mailbox_catalog"), 0);
}

TEST_F(MessageReconciliationTest, StaleTokensAreRefusedAndChangeNothing) {
  reconcile(snapshotOf(7, {sampleMessage(inbox, 7, 1, 2000)}));
  const std::string before = everything();
  const auto next = snapshotOf(7, {sampleMessage(inbox, 7, 2, 2000)});

  token = AccountOperationToken{uuidNumber(2), 3};
  EXPECT_EQ(failureOf(next), MessageRepositoryError::Kind::operationTokenStale);
  token = AccountOperationToken{account, 3};
  registryGeneration = 4;
  EXPECT_EQ(failureOf(next), MessageRepositoryError::Kind::operationTokenStale);
  EXPECT_EQ(everything(), before);
  EXPECT_EQ(repository.performanceRecorder().recentSamples().back().rowCount, -1);

  registryGeneration = std::nullopt;  // unknown to the registry: the account row decides
  reconcile(next);
  store.execute("DELETE FROM accounts");
  const std::string afterDelete = everything();
  EXPECT_EQ(failureOf(snapshotOf(7, {})), MessageRepositoryError::Kind::operationTokenStale);
  EXPECT_EQ(everything(), afterDelete);
}

TEST_F(MessageReconciliationTest, FailureInTheMiddleLeavesTheCacheAsItWas) {
  reconcile(snapshotOf(7, {sampleMessage(inbox, 7, 1, 2000)}));
  const std::string before = everything();
  std::vector<MessageSummary> messages;
  for (std::uint32_t uid = 2; uid <= 6; ++uid) {
    messages.push_back(sampleMessage(inbox, 7, uid, 2000));
  }
  messages[3].subject = "broken \xC3";  // not UTF-8: the fifth message's payload cannot be written
  EXPECT_ANY_THROW(reconcile(snapshotOf(7, messages)));
  EXPECT_EQ(everything(), before);
}

MailboxRemoteSnapshot snapshotOfSize(std::uint32_t count, bool isRead) {
  std::vector<MessageSummary> messages;
  for (std::uint32_t uid = 1; uid <= count; ++uid) {
    messages.push_back(sampleMessage(inbox, 1, uid, 2000 + uid, isRead));
  }
  return snapshotOf(1, std::move(messages));
}

// A store holding the account, the database closed again: every thread of the store has ended before a fork.
void saveAccountAndClose(const std::filesystem::path& path,
                         std::optional<MailboxRemoteSnapshot> snapshot = std::nullopt) {
  auto database = AppDatabase::open(path);
  AccountRepository accounts(database.writer);
  awaitOn(accounts.saveAccount(sampleAccount(account, "alice@example.com")));
  if (snapshot) {
    MessageRepository repository(database.writer);
    awaitOn(repository.reconcileRemoteSnapshot(std::move(*snapshot), {account, 0}));
  }
}

// "<integrity> <summaries> <read summaries> <full-text matches of the 2999th subject>"
std::string cacheState(AppDatabase& database) {
  auto check = [](SQLite::Database& db) {
    SQLite::Statement integrity(db, "PRAGMA integrity_check");
    integrity.executeStep();
    return integrity.getColumn(0).getString() + " " +
           std::to_string(*fetchInteger(db, "SELECT COUNT(*) FROM message_summaries")) + " " +
           std::to_string(*fetchInteger(db, "SELECT COUNT(*) FROM message_summaries WHERE is_read = 1")) + " " +
           std::to_string(*fetchInteger(
               db, "SELECT COUNT(*) FROM message_search WHERE message_search MATCH '\"subject\" \"2999\"'"));
  };
  return awaitOn(database.writer->read(check));
}

// A process killed with SIGKILL inside a reconciliation leaves the database as the last commit left it.
TEST(MessageReconciliationCrash, KillDuringReconciliationLeavesTheLastCommit) {
  TempDir folder;
  const auto path = folder.path() / AppDatabase::fileName;
  saveAccountAndClose(path, snapshotOfSize(300, false));
  ASSERT_TRUE(killWhenTold(path, [](AppDatabase& database, int fd) {
    ParkAfterRows park{fd, 500};
    auto install = [&park](SQLite::Database& db) {
      sqlite3_update_hook(db.getHandle(), &ParkAfterRows::onChange, &park);
    };
    awaitOn(database.writer->write(install));
    MessageRepository repository(database.writer);
    awaitOn(repository.reconcileRemoteSnapshot(snapshotOfSize(3000, true), {account, 0}));
  })) << "the child never reached the middle of its reconciliation";

  auto database = AppDatabase::open(path);
  EXPECT_EQ(cacheState(database), "ok 300 0 0");
  MessageRepository repository(database.writer);
  const auto page = awaitOn(repository.queryMessages(
      MessageQuery(AccountScope::account(account), MailboxTarget::physical(inbox), std::string("subject"),
                   MessageFilter::none, MessageSort::newestFirst, std::nullopt, 10)));
  ASSERT_EQ(page.items.size(), 10u);
  EXPECT_EQ(page.items.front().summary.key.uid(), 300u);
  awaitOn(repository.reconcileRemoteSnapshot(snapshotOfSize(3000, true), {account, 0}));
  EXPECT_EQ(cacheState(database), "ok 3000 3000 1");
}

// The cache can be fetched again, so a reconciliation's commit does not sync the log; a synced write after it does,
// and with it the reconciliation.
TEST(MessageReconciliationDurability, AReconciliationLeavesTheLogUnsyncedAndTheNextAccountSaveSyncsIt) {
  SyncCountingVfs vfs;
  TempDir folder;
  auto database = AppDatabase::open(folder.path() / AppDatabase::fileName);
  AccountRepository accounts(database.writer);
  awaitOn(accounts.saveAccount(sampleAccount(account, "alice@example.com")));
  MessageRepository repository(database.writer);
  vfs.reset();
  awaitOn(repository.reconcileRemoteSnapshot(snapshotOf(1, {sampleMessage(inbox, 1, 1, 2000)}), {account, 0}));
  EXPECT_EQ(vfs.logSyncs(), 0);
  awaitOn(accounts.saveAccount(sampleAccount(uuidNumber(2), "bob@example.com")));
  EXPECT_GT(vfs.logSyncs(), 0);
}

// An unsynced reconciliation whose caller resumed is in the operating system's hands: killing the process then
// loses none of it.
TEST(MessageReconciliationCrash, KillAfterAnUnsyncedReconciliationKeepsIt) {
  TempDir folder;
  const auto path = folder.path() / AppDatabase::fileName;
  saveAccountAndClose(path);
  ASSERT_TRUE(killWhenTold(path, [](AppDatabase& database, int fd) {
    MessageRepository repository(database.writer);
    awaitOn(repository.reconcileRemoteSnapshot(snapshotOfSize(3000, true), {account, 0}));
    tellAndWaitToDie(fd);
  })) << "the child's reconciliation failed";

  auto database = AppDatabase::open(path);
  EXPECT_EQ(cacheState(database), "ok 3000 3000 1");
}

}  // namespace
}  // namespace tolvanic
