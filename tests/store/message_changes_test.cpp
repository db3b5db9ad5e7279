/*
 * Drives the repository's per-message writes (read flag, delete, body, snippet, prune, purge)
 * against a real SQLite store and checks what each leaves in the tables. The fixture stores one
 * account, reconciles a three-message INBOX snapshot and then adds a catalogue row holding
 * matching counts, so a test starts from a known "3/2" of total and unread. Results are read back
 * both through the repository and by plain SQL, which shows columns the repository does not
 * return. Steps inside a test share the same database, so their order matters.
 */
#include "store/account_repository.h"
#include "store/message_repository.h"
#include "store_fixtures.h"

#include <gtest/gtest.h>

namespace tolvanic {
namespace {

const Uuid account = uuidNumber(1);
const MailboxKey inbox = inboxOf(account);

struct MessageChangesTest : ::testing::Test {
  // Members initialise in declaration order: the store must exist before the repository takes its
  // writer, and the generation before the callback that reads it.
  StoreFixture store;
  std::optional<std::uint64_t> registryGeneration;
  // The callback captures the fixture and reads the field when it runs, so a test changes the
  // registry's answer by plain assignment. While the field is empty, the token of generation 2 is
  // accepted, which is how SetUp can write.
  MessageRepository repository{store.database.writer, [this](Uuid) -> asio::awaitable<std::optional<std::uint64_t>> {
                                 co_return registryGeneration;
                               }};
  AccountOperationToken token{account, 2};

  void SetUp() override {
    AccountRepository accounts(store.database.writer);
    awaitOn(accounts.saveAccount(sampleAccount(account, "alice@example.com")));
    // UIDs 1 and 3 start unread and 2 starts read, which gives the 3 total and 2 unread entered in
    // the catalogue below.
    std::vector<MessageSummary> messages = {sampleMessage(inbox, 5, 1, 2000, false, "unread one"),
                                            sampleMessage(inbox, 5, 2, 2100, true, "read one"),
                                            sampleMessage(inbox, 5, 3, 2200, false, "no flag")};
    MailboxRemoteSnapshot snapshot(inbox, 5, 10, messages, {1, 2, 3}, Timestamp::fromReferenceSeconds(1000),
                                   Timestamp::fromReferenceSeconds(3000));
    awaitOn(repository.reconcileRemoteSnapshot(snapshot, token));
    // Reconciling wrote a definite flag, so the unknown state has to be made in SQL afterwards.
    store.execute("UPDATE message_summaries SET is_read = NULL WHERE uid = 3");
    store.execute(
        "INSERT INTO mailbox_catalog (account_id, namespace_kind, mailbox_path, display_name, role, role_source, raw_attributes, is_selectable, is_canonical_for_role, message_count, unread_count, count_source, is_stale) VALUES (?, 'personal', 'INBOX', 'Inbox', 'inbox', 'none', '[]', 1, 1, 3, 2, 'reconciledCache', 0)",
        {account.text()});
  }

  // Gives "total/unread" from the first catalogue row, so it relies on the fixture's single row.
  // COALESCE is needed because joining text with NULL in SQL gives NULL for the whole expression.
  std::string counts() {
    auto body = [](SQLite::Database& db) {
      SQLite::Statement row(
          db, "SELECT COALESCE(message_count, 'null') || '/' || COALESCE(unread_count, 'null') FROM mailbox_catalog");
      row.executeStep();
      return row.getColumn(0).getString();
    };
    return awaitOn(store.database.writer->read(body));
  }

  // Tells three cases apart: -1 for no such row, an empty optional for a NULL flag, otherwise the
  // stored 0 or 1. The lookup is by UID alone, which is enough while one mailbox holds summaries.
  std::optional<std::int64_t> readFlag(std::uint32_t uid) {
    auto body = [uid](SQLite::Database& db) {
      SQLite::Statement row(db, "SELECT is_read FROM message_summaries WHERE uid = ?");
      row.bind(1, static_cast<int64_t>(uid));
      return row.executeStep() ? readOptionalInteger(row.getColumn(0)) : std::optional<std::int64_t>(-1);
    };
    return awaitOn(store.database.writer->read(body));
  }

  MessageKey key(std::uint32_t uid) { return MessageKey(inbox, 5, uid); }
};

// Marking a message moves the unread count by one when its effective state changes, and otherwise
// leaves both flag and count as they were.
TEST_F(MessageChangesTest, ReadFlagChangesAdjustTheUnreadCount) {
  struct Case {
    std::uint32_t uid;
    bool read;
    std::optional<std::int64_t> flagAfter;
    const char* countsAfter;
  };
  // The cases run in order on the same rows: reading 3 takes unread from 2 to 1, reading 1 takes
  // it to 0, and unreading 1 brings it back to 1. Reordering them changes the expected counts.
  const std::vector<Case> steps = {
      {2, true, 1, "3/2"},              // already read: nothing written
      {1, false, 0, "3/2"},             // already unread
      {3, false, std::nullopt, "3/2"},  // NULL counts as unread: nothing written
      {3, true, 1, "3/1"},
      {1, true, 1, "3/0"},
      {2, true, 1, "3/0"},
      {1, false, 0, "3/1"},
      {9, true, -1, "3/1"},  // not cached
  };
  for (const auto& step : steps) {
    awaitOn(repository.setMessageRead(key(step.uid), step.read));
    EXPECT_EQ(readFlag(step.uid), step.flagAfter) << step.uid;
    EXPECT_EQ(counts(), step.countsAfter) << step.uid;
  }
  const auto item = awaitOn(repository.messageItem(key(3)));
  EXPECT_TRUE(item->summary.isRead);  // payload rewritten too

  // Message 1 is unread here, so marking it read would lower the count from 0 to -1; it is held at
  // 0 instead.
  store.execute("UPDATE mailbox_catalog SET unread_count = 0");
  awaitOn(repository.setMessageRead(key(1), true));
  EXPECT_EQ(counts(), "3/0");
  // A NULL count means unknown, and it stays NULL rather than turning into a number when a message
  // changes.
  store.execute("UPDATE mailbox_catalog SET unread_count = NULL");
  awaitOn(repository.setMessageRead(key(1), false));
  EXPECT_EQ(counts(), "3/null");
}

TEST_F(MessageChangesTest, DeleteRemovesSummaryAndBodyAndAdjustsCounts) {
  // Bodies are stored first so that finding none after a deletion shows the body went together
  // with its summary.
  for (std::uint32_t uid : {1, 2, 3}) {
    awaitOn(repository.saveMessageBody(MessageBody(key(uid), std::nullopt, "text"), token));
  }
  struct Case {
    std::uint32_t uid;
    const char* countsAfter;
  };
  // Deleting read message 2 lowers the total alone, 3/2 to 2/2. Message 3 has a NULL flag and
  // counts as unread, so both numbers drop. The uncached UID 9 and the second deletion of 1 change
  // nothing.
  for (const auto& step : std::vector<Case>{{2, "2/2"}, {3, "1/1"}, {9, "1/1"}, {1, "0/0"}, {1, "0/0"}}) {
    awaitOn(repository.deleteMessage(key(step.uid)));
    EXPECT_EQ(counts(), step.countsAfter) << step.uid;
    EXPECT_FALSE(awaitOn(repository.messageItem(key(step.uid))));
    EXPECT_FALSE(awaitOn(repository.loadMessageBody(key(step.uid))));
  }
}

TEST_F(MessageChangesTest, BodiesRoundTripAndReplaceAsAWhole) {
  EXPECT_FALSE(awaitOn(repository.loadMessageBody(key(1))));
  awaitOn(repository.saveMessageBody(MessageBody(key(1), "<p>hi</p>", "hi"), token));
  EXPECT_EQ(awaitOn(repository.loadMessageBody(key(1))), MessageBody(key(1), "<p>hi</p>", "hi"));
  // The second save has no HTML part, and the old one must vanish with it: parts are replaced
  // together, not merged.
  awaitOn(repository.saveMessageBody(MessageBody(key(1), std::nullopt, "only text"), token));
  EXPECT_EQ(awaitOn(repository.loadMessageBody(key(1))), MessageBody(key(1), std::nullopt, "only text"));
  awaitOn(repository.saveMessageBody(MessageBody(key(42), std::nullopt, std::nullopt), token));  // no summary needed
  // A stored body with neither part is still found, unlike the missing body at the start of the
  // test.
  EXPECT_EQ(awaitOn(repository.loadMessageBody(key(42))), MessageBody(key(42), std::nullopt, std::nullopt));
}

TEST_F(MessageChangesTest, GuardedWritesRefuseStaleTokensAndWriteNothing) {
  // True for the stale-token error alone: success and other repository errors give false. The
  // awaitable does not start until it is awaited, so the exception is raised inside the try block.
  auto refused = [&](asio::awaitable<void> operation) {
    try {
      awaitOn(std::move(operation));
    } catch (const MessageRepositoryError& error) {
      return error.kind == MessageRepositoryError::Kind::operationTokenStale;
    }
    return false;
  };
  // Same generation as the accepted token, so the difference lies in the account.
  const AccountOperationToken otherAccount{uuidNumber(2), 2};
  EXPECT_TRUE(refused(repository.saveMessageBody(MessageBody(key(1), std::nullopt, "x"), otherAccount)));
  EXPECT_TRUE(refused(repository.updateSnippet(key(1), "x", otherAccount)));
  // The registry has moved on to 3 while the token still carries 2.
  registryGeneration = 3;
  EXPECT_TRUE(refused(repository.saveMessageBody(MessageBody(key(1), std::nullopt, "x"), token)));
  EXPECT_TRUE(refused(repository.updateSnippet(key(1), "x", token)));
  // The generations agree again, which leaves the missing account row as the reason for the next
  // two refusals.
  registryGeneration = 2;
  store.execute("DELETE FROM accounts");
  EXPECT_TRUE(refused(repository.saveMessageBody(MessageBody(key(1), std::nullopt, "x"), token)));
  EXPECT_TRUE(refused(repository.updateSnippet(key(1), "x", token)));
  EXPECT_FALSE(awaitOn(repository.loadMessageBody(key(1))));
  EXPECT_EQ(store.count("SELECT COUNT(*) FROM message_summaries WHERE snippet = 'x'"), 0);
}

TEST_F(MessageChangesTest, SnippetUpdateRewritesPayloadAndSearchIndex) {
  awaitOn(repository.updateSnippet(key(2), "freshly backfilled preview", token));
  EXPECT_EQ(awaitOn(repository.messageItem(key(2)))->summary.snippet, "freshly backfilled preview");
  EXPECT_EQ(store.count("SELECT COUNT(*) FROM message_search WHERE message_search MATCH 'backfilled'"), 1);
  awaitOn(repository.updateSnippet(key(9), "nothing", token));  // not cached: no error
  // Still 3 rows: a snippet for an uncached message does not create one.
  EXPECT_EQ(store.count("SELECT COUNT(*) FROM message_summaries"), 3);
}

TEST_F(MessageChangesTest, PruneAndPurgesLeaveNoRowsBehind) {
  for (std::uint32_t uid : {1, 2, 3}) {
    awaitOn(repository.saveMessageBody(MessageBody(key(uid), std::nullopt, "text"), token));
  }
  // A row without a received time cannot be judged older than the cutoff, so the prune must keep
  // it.
  store.execute("UPDATE message_summaries SET received_at = NULL WHERE uid = 3");
  // The cutoff 2050 lies between message 1 at 2000 and message 2 at 2100, so 1 goes and 2 stays,
  // each with its body.
  awaitOn(repository.pruneMessagesBefore(Timestamp::fromReferenceSeconds(2050), inbox));
  EXPECT_EQ(store.text("SELECT group_concat(uid) FROM (SELECT uid FROM message_summaries ORDER BY uid)"), "2,3");
  EXPECT_EQ(store.text("SELECT group_concat(uid) FROM (SELECT uid FROM message_body_cache ORDER BY uid)"), "2,3");
  EXPECT_EQ(counts(), "3/2");  // the prune leaves the catalogue counts alone

  const MailboxKey archive = inboxOf(account, "Archive");
  // This body has no summary and sits in another mailbox, so it must outlive the INBOX purge and
  // disappear with the account purge.
  awaitOn(repository.saveMessageBody(MessageBody(MessageKey(archive, 1, 1), std::nullopt, "kept"), token));
  awaitOn(repository.purgeMailbox(inbox));
  EXPECT_EQ(store.count("SELECT COUNT(*) FROM message_summaries"), 0);
  EXPECT_EQ(store.count("SELECT COUNT(*) FROM mailbox_state"), 0);
  EXPECT_EQ(store.count("SELECT COUNT(*) FROM message_body_cache"), 1);
  // The purge clears cached messages and sync state, while the mailbox stays listed in the
  // catalogue.
  EXPECT_EQ(store.count("SELECT COUNT(*) FROM mailbox_catalog"), 1);

  awaitOn(repository.purgeAccountMessages(account));
  EXPECT_EQ(store.count("SELECT COUNT(*) FROM message_body_cache"), 0);
  EXPECT_EQ(store.count("SELECT COUNT(*) FROM message_search"), 0);
  EXPECT_EQ(store.count("SELECT COUNT(*) FROM mailbox_catalog"), 1);
}

}  // namespace
}  // namespace tolvanic
