// A mailbox's first sync stored batch by batch while the rest is read, against Dovecot into real SQLite stores: the
// same tables as one reconciliation of the whole snapshot, also after a first sync cut off half-way, and nothing
// for an account deleted while its first sync runs.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mail_road_fixture.h"
#include "mailengine/account_sync_coordinator.h"
#include "mailproto/imap_client.h"
#include "store/account_repository.h"
#include "store/app_database.h"
#include "store/message_repository.h"
#include "store/sql.h"
#include "support/sql_rows_text.h"

namespace tolvanic {
namespace {

using Clock = std::chrono::system_clock;
// Message n is dated n hours and ten minutes back, so the oldest of these is a little over 14 days
// old. The tests count on the sync's cutoff falling before that and after the older dozen.
constexpr int kInWindow = 340;
// SetUp gives this size to the client. 340 messages make five batches of 60 and a last one of 40.
constexpr int kBatchSize = 60;  // six batches

// The repository as the sync's store, its batch writes counted, a step run after the chosen one; `batches` false
// hides the batch face, so that every sync is one reconciliation.
class WatchedStore final : public MailboxReconciliationApplying {
 public:
  WatchedStore(std::shared_ptr<MessageRepository> repository, bool batches)
      : repository_(std::move(repository)), batches_(batches) {}

  asio::awaitable<void> applyRemoteSnapshot(MailboxRemoteSnapshot snapshot, AccountOperationToken token) override {
    return repository_->applyRemoteSnapshot(std::move(snapshot), token);
  }
  asio::awaitable<MailboxReconciliationResult> reconcileRemoteSnapshot(MailboxRemoteSnapshot snapshot,
                                                                       AccountOperationToken token) override {
    return repository_->reconcileRemoteSnapshot(std::move(snapshot), token);
  }
  // With `batches` false this reports state even for an empty store, without asking the
  // repository. The storing methods below and above pass through in both modes.
  asio::awaitable<bool> hasSyncState(MailboxKey mailbox) override {
    if (!batches_) co_return true;
    co_return co_await repository_->hasSyncState(std::move(mailbox));
  }
  asio::awaitable<FirstSyncBatchOutcome> storeFirstSyncBatch(MailboxKey mailbox, std::uint32_t uidValidity,
                                                             Timestamp cutoff, std::vector<MessageSummary> messages,
                                                             AccountOperationToken token) override {
    auto outcome =
        co_await repository_->storeFirstSyncBatch(std::move(mailbox), uidValidity, cutoff, std::move(messages), token);
    // The order of the conditions matters: only a batch the repository reports as stored raises
    // the count. The count is already 1 at the first comparison, so the default `afterBatch` of 0
    // never matches. The step is awaited before the outcome is returned, so the caller can't act
    // on this batch until the step has finished.
    if (outcome.stored && ++storedBatches == afterBatch && afterStored) co_await afterStored();
    co_return outcome;
  }

  // Goes on counting over all syncs through this store, so a later sync that stores no batches
  // leaves it unchanged.
  std::atomic<int> storedBatches{0};
  int afterBatch = 0;
  std::function<asio::awaitable<void>()> afterStored;

 private:
  std::shared_ptr<MessageRepository> repository_;
  bool batches_;
};

// The account client as the sync's reader, `cut` run inside the read once the chosen batch has gone to the sink.
class CuttingReader final : public MailboxSnapshotSyncReading {
 public:
  CuttingReader(std::shared_ptr<PostlineAccountClient> client, int afterBatch, std::function<void()> cut)
      : client_(std::move(client)), afterBatch_(afterBatch), cut_(std::move(cut)) {}

  // The whole-snapshot read passes straight through: the cut can happen only in a batched read.
  asio::awaitable<EngineMailboxRemoteSnapshot> readMailboxSnapshot(Uuid accountID, MailboxKey mailboxKey,
                                                                   Timestamp cutoff, CancellationToken token) override {
    return client_->readMailboxSnapshot(accountID, std::move(mailboxKey), cutoff, std::move(token));
  }
  asio::awaitable<EngineMailboxRemoteSnapshot> readMailboxSnapshotInBatches(Uuid accountID, MailboxKey mailboxKey,
                                                                            Timestamp cutoff, SnapshotBatchSink onBatch,
                                                                            CancellationToken token) override {
    // The sink is kept by value, but `this` is a bare pointer, so the reader has to outlive the
    // read. `seen_` is never reset, so the cut runs at most once in a reader's life.
    SnapshotBatchSink cutting = [this, onBatch](const std::vector<MessageSummary>& batch) {
      // The batch is handed over before the cut, so with `afterBatch_` at 2 the sink already has
      // two batches when the connection or the token goes.
      onBatch(batch);
      if (++seen_ == afterBatch_) cut_();
    };
    return client_->readMailboxSnapshotInBatches(accountID, std::move(mailboxKey), cutoff, std::move(cutting),
                                                 std::move(token));
  }

 private:
  std::shared_ptr<PostlineAccountClient> client_;
  int afterBatch_;
  std::function<void()> cut_;
  int seen_ = 0;
};

// Hourly messages back from now (replies among them, some read), and a few from 40 days ago outside the window.
std::vector<DovecotServer::SeededMessage> seededMessages() {
  std::vector<DovecotServer::SeededMessage> messages;
  const auto now = Clock::now();
  for (int n = 0; n < kInWindow + 12; ++n) {
    const bool old = n >= kInWindow;
    // Message 0 is ten minutes old and message 339 is 339 hours older. Message 340 is 960 + 340 =
    // 1300 hours old, about 54 days, which leaves a wide gap for the cutoff to fall in.
    const auto at =
        old ? now - std::chrono::hours(24 * 40 + n) : now - std::chrono::minutes(10) - std::chrono::hours(n);
    // The subject carries its accented letter as raw UTF-8 bytes, not as an encoded word. Seven
    // senders take turns, and the Message-ID built from n is what the replies refer to.
    std::string text = "From: Sender " + std::to_string(n % 7) + " <s" + std::to_string(n % 7) +
                       "@example.test>\r\nTo: alice@example.test\r\nSubject: Budget r\xC3\xA9union " +
                       std::to_string(n) + "\r\nMessage-ID: <m" + std::to_string(n) + "@example.test>\r\n";
    // Message 1 answers 0, 4 answers 3 and so on, while every third message (2, 5, 8) belongs to
    // no pair. This gives the thread tokens that tables() compares something to link.
    if (n % 3 == 1) text += "In-Reply-To: <m" + std::to_string(n - 1) + "@example.test>\r\n";
    text += "\r\nWords of message " + std::to_string(n) + ".\r\n";
    // Every fourth message is seeded as read: 85 of the 340 in the window. The is_read column
    // therefore has both values to compare.
    messages.push_back({text, at, n % 4 == 0 ? "S" : ""});
  }
  return messages;
}

class FirstSyncRoadTest : public MailRoadFixture {
 protected:
  // One store: a database with the account and its INBOX in the catalogue.
  struct Store {
    // Every store gets the same account, id included, so the account_id columns of two stores can
    // be compared directly. The name becomes the database's file name and must differ between the
    // stores of a test.
    explicit Store(FirstSyncRoadTest& test, const std::string& name)
        : database(AppDatabase::open(test.temp.path() / (name + ".sqlite"))) {
      AccountRepository accounts(database.writer);
      test.loop.run([&] { return accounts.saveAccount(test.account); });
      // The repository asks for the current generation through this callback, which reads the
      // fixture's counter afresh each time. Raising the counter makes a token issued earlier
      // stale. The callback holds a reference to the fixture, so the repository must not outlive
      // it.
      repository = std::make_shared<MessageRepository>(
          database.writer,
          [&test](Uuid) -> asio::awaitable<std::optional<std::uint64_t>> { co_return test.generation.load(); });
      auto body = [id = test.account.id](SQLite::Database& db) {
        executeSql(db,
                   "INSERT INTO mailbox_catalog (account_id, namespace_kind, mailbox_path, display_name, role, "
                   "role_source, raw_attributes, is_selectable, is_canonical_for_role, count_source, is_stale) "
                   "VALUES (?, 'personal', 'INBOX', 'INBOX', 'inbox', 'none', '[]', 1, 1, 'unknown', 0)",
                   {sqlValue(id)});
      };
      test.loop.run([&] { return database.writer->write(body); });
    }
    AppDatabase database;
    std::shared_ptr<MessageRepository> repository;
  };

  // The mailbox is filled and the batch size set before the client connects. The connection goes
  // straight to Dovecot's port, so the SOCKS5 node plays no part in these tests.
  void SetUp() override {
    MailRoadFixture::SetUp();
    dovecot.seedInbox(seededMessages());
    client->setSummaryBatchSize(kBatchSize);
    connectDirectly();
  }

  // Both callbacks read the fixture: the clock returns the one fixed `now`, and the token carries
  // the generation current when it is asked for. That is the counter the repository checks
  // against, so tokens hold until a test raises it.
  std::shared_ptr<AccountSyncCoordinator> coordinator(std::shared_ptr<MailboxSnapshotSyncReading> reader,
                                                      std::shared_ptr<MailboxReconciliationApplying> store) {
    return AccountSyncCoordinator::create(
        loop.executor(), std::move(reader), std::move(store), [this] { return now; },
        [this](Uuid id) -> asio::awaitable<AccountOperationToken> {
          co_return AccountOperationToken{id, generation.load()};
        });
  }
  // Blocks the test thread until the sync ends. A failed sync comes out of here as an exception,
  // which the cut and deletion tests catch.
  MailboxReconciliationResult syncInbox(AccountSyncCoordinator& sync, CancellationToken token = {}) {
    return loop.run([&] { return sync.syncMailboxWindow(account.id, "INBOX", token); });
  }
  // The INBOX as one reconciliation of the whole snapshot stores it now, in a store of its own.
  std::string reference(const std::string& name) {
    // Reads the server as it stands at the call, so it must come after a test's last change to the
    // mailbox. Each call needs a new name, since the name becomes a database file.
    Store whole(*this, name);
    auto sync = coordinator(client, std::make_shared<WatchedStore>(whole.repository, false));
    syncInbox(*sync);
    return tables(whole);
  }

  // Every table a sync writes, rows named by their UIDs rather than their row ids, and the full-text index's own
  // terms after it has checked itself; the sync state without its times (each read completes at its own time).
  std::string tables(Store& store) {
    // Runs through the writer because the integrity check is written as an INSERT and the next
    // statement creates a table. A failed check throws, so a damaged index fails the test before
    // any rows are compared.
    auto body = [](SQLite::Database& db) {
      db.exec("INSERT INTO message_search(message_search) VALUES ('integrity-check')");
      // The instance form gives one row for each occurrence of a term. The table lives in the temp
      // schema, so the stored database doesn't change, and it may already exist when a test calls
      // tables() twice on one store.
      db.exec("CREATE VIRTUAL TABLE IF NOT EXISTS temp.search_terms USING fts5vocab(main, message_search, instance)");
      // Each multi-row query is ordered, so the text doesn't depend on insertion order. The joins
      // swap row ids, which may differ between two ways of storing, for UIDs. The last count
      // catches what the join would hide: index terms whose message row is gone.
      return sqlRowsText(
          db,
          {"SELECT account_id, namespace_kind, mailbox_path, uid_validity, uid, subject, sender_display_name, "
           "sender_address, recipient_summary, received_at, snippet, is_read, is_starred, has_attachments, payload "
           "FROM message_summaries ORDER BY uid",
           "SELECT * FROM message_body_cache ORDER BY 1, 2, 3, 4, 5",
           "SELECT account_id, namespace_kind, mailbox_path, uid_validity, highest_seen_uid, retention_cutoff, "
           "last_seen_uid FROM mailbox_state ORDER BY 1, 2, 3",
           "SELECT * FROM mailbox_catalog ORDER BY 1, 2, 3",
           "SELECT t.token, s.uid FROM message_thread_tokens t JOIN message_summaries s USING (row_id) ORDER BY 1, 2",
           "SELECT v.term, s.uid, v.col, v.offset FROM temp.search_terms v JOIN message_summaries s ON "
           "s.row_id = v.doc ORDER BY 1, 2, 3, 4",
           "SELECT COUNT(*) FROM temp.search_terms"});
    };
    return loop.run([&] { return store.database.writer->write(body); });
  }
  // A query that yields no value gives -1, so it can't pass for a count of zero.
  std::int64_t count(Store& store, const std::string& sql) {
    auto body = [sql](SQLite::Database& db) { return fetchInteger(db, sql).value_or(-1); };
    return loop.run([&] { return store.database.writer->read(body); });
  }
  // Keeps the order, so comparing two lists also checks that both syncs report their messages in
  // the same sequence.
  static std::vector<std::uint32_t> uids(const std::vector<MessageSummary>& messages) {
    std::vector<std::uint32_t> out;
    for (const auto& message : messages) out.push_back(message.key.uid());
    return out;
  }

  // Taken once per test, so syncs run at different moments work from the same time. tables()
  // includes retention_cutoff, which has to agree between stores.
  Timestamp now = Timestamp::now();
  // Atomic because it is read and raised in coroutines on the event loop, while the fixture
  // belongs to the test thread.
  std::atomic<std::uint64_t> generation{1};
};

TEST_F(FirstSyncRoadTest, BatchesStoredWhileReadingLeaveWhatOneReconciliationLeaves) {
  Store batched(*this, "batched");
  auto store = std::make_shared<WatchedStore>(batched.repository, true);
  auto sync = coordinator(client, store);
  const auto first = syncInbox(*sync);
  // Rounds up: (340 + 59) / 60 is 6, so the short last batch is counted too.
  EXPECT_EQ(store->storedBatches.load(), (kInWindow + kBatchSize - 1) / kBatchSize);
  EXPECT_EQ(first.insertedMessages.size(), static_cast<std::size_t>(kInWindow));
  EXPECT_FALSE(first.hadPreviousSuccessfulReconciliation);

  Store whole(*this, "whole");
  auto wholeSync = coordinator(client, std::make_shared<WatchedStore>(whole.repository, false));
  const auto reconciled = syncInbox(*wholeSync);
  EXPECT_EQ(uids(first.insertedMessages), uids(reconciled.insertedMessages));
  EXPECT_EQ(first.insertedMessages, reconciled.insertedMessages);
  // Taken before the second sync of `batched`, so the same text can show further down that the
  // repeat changed nothing.
  const auto expected = tables(whole);
  EXPECT_EQ(tables(batched), expected);

  // With sync state stored, the next sync is one reconciliation again.
  const auto second = syncInbox(*sync);
  EXPECT_EQ(store->storedBatches.load(), (kInWindow + kBatchSize - 1) / kBatchSize);
  EXPECT_TRUE(second.hadPreviousSuccessfulReconciliation);
  EXPECT_TRUE(second.insertedMessages.empty());
  EXPECT_EQ(tables(batched), expected);
}

// Each round has its own database, but the mailbox is shared and not reset, so the second round
// starts with the first round's move and flag already made.
TEST_F(FirstSyncRoadTest, AFirstSyncCutOffHalfWayIsCompletedByTheNext) {
  enum class Cut { cancelled, connectionDropped };
  auto other = otherClient();
  int round = 0;
  for (const Cut cut : {Cut::cancelled, Cut::connectionDropped}) {
    SCOPED_TRACE(cut == Cut::cancelled ? "cancelled" : "connection dropped");
    Store batched(*this, "cut-" + std::to_string(++round));
    auto store = std::make_shared<WatchedStore>(batched.repository, true);
    CancellationSource cancel;
    // The cut runs inside the read. A failed ASSERT there leaves only this lambda, not the test,
    // and the checks after the sync still run.
    auto reader = std::make_shared<CuttingReader>(client, 2, [&, pid = dovecot.process().pid()] {
      if (cut == Cut::cancelled) {
        cancel.cancel();
      } else {
        ASSERT_GT(killImapSessions(pid), 0);
      }
    });
    auto cutSync = coordinator(reader, store);
    if (cut == Cut::cancelled) {
      // A cancelled sync surfaces as CancellationError itself, not wrapped in an AccountSyncError
      // as the dropped connection is.
      EXPECT_THROW(syncInbox(*cutSync, cancel.token()), CancellationError);
    } else {
      try {
        syncInbox(*cutSync);
        ADD_FAILURE() << "the sync went on over a dropped connection";
      } catch (const AccountSyncError& error) {
        EXPECT_EQ(error.kind(), AccountSyncError::Kind::remoteFailure);
      }
      // killImapSessions ends every IMAP session of the server, that of `other` included, so both
      // clients need new connections. The cancelled round goes on with the ones it has.
      connectDirectly();
      other = otherClient();
    }
    // Server rows, no sync state: the next sync is a first one again.
    EXPECT_GE(store->storedBatches.load(), 2);
    // At least the two batches handed over before the cut, 120 rows, must have been kept. The
    // upper bound below shows that the cut came before the whole window was stored.
    EXPECT_GE(count(batched, "SELECT COUNT(*) FROM message_summaries"), 2 * kBatchSize);
    EXPECT_LT(count(batched, "SELECT COUNT(*) FROM message_summaries"), kInWindow);
    EXPECT_EQ(count(batched, "SELECT COUNT(*) FROM mailbox_state"), 0);

    // Meanwhile a stored message goes and another is read elsewhere.
    auto onServer = listing(*other, "INBOX");
    // The listing is keyed by Message-ID, so its order says nothing about UIDs and the lowest has
    // to be searched for.
    const auto lowest = std::min_element(onServer.begin(), onServer.end(),
                                         [](const auto& a, const auto& b) { return *a.second.uid < *b.second.uid; });
    const auto firstUID = *lowest->second.uid;
    loop.run([&] { return other->moveMessage(firstUID, "Trash"); });
    // Relies on the next UID being in use, as it is when the seeded UIDs run without gaps. INBOX
    // is still the selected mailbox from listing().
    loop.run([&] { return other->addFlags(firstUID + 1, {"\\Seen"}); });

    // Uses the plain client, so nothing cuts this sync, and the same store, so it meets the rows
    // left by the first attempt. The moved message and the new flag must both show in the result
    // for it to equal the reference.
    auto sync = coordinator(client, store);
    const auto completed = syncInbox(*sync);
    EXPECT_FALSE(completed.hadPreviousSuccessfulReconciliation);
    EXPECT_EQ(tables(batched), reference("reference-" + std::to_string(round)));
  }
}

TEST_F(FirstSyncRoadTest, AnAccountDeletedDuringAFirstSyncGetsNoRowsBack) {
  Store batched(*this, "deleted");
  auto store = std::make_shared<WatchedStore>(batched.repository, true);
  store->afterBatch = 1;
  // The closure stays in the store for the whole sync. It has to, since a suspended coroutine
  // lambda still reads its captures from there.
  store->afterStored = [this, &batched]() -> asio::awaitable<void> {
    // Raised before the rows are deleted, so no batch carrying the old token, generation 1, can
    // match once the deletion starts.
    generation = 2;  // the deletion's generation, as the lifecycle registry gives it
    AccountRepository accounts(batched.database.writer);
    co_await accounts.deleteAccount(account.id, 2);
  };
  auto sync = coordinator(client, store);
  try {
    syncInbox(*sync);
    ADD_FAILURE() << "the sync of a deleted account went through";
  } catch (const AccountSyncError& error) {
    EXPECT_EQ(error.kind(), AccountSyncError::Kind::persistenceFailure);
    try {
      // The coordinator's error only says that storing failed. The wrapped one must show that the
      // stale token was the reason; an exception of another type escapes and fails the test.
      std::rethrow_exception(error.underlying());
    } catch (const MessageRepositoryError& stale) {
      EXPECT_EQ(stale.kind, MessageRepositoryError::Kind::operationTokenStale);
    }
  }
  EXPECT_GE(store->storedBatches.load(), 1);
  // The first batch's rows were stored before the deletion, so zero here means that they went with
  // the account and that no later batch put rows back.
  for (const char* table : {"message_summaries", "message_thread_tokens", "mailbox_state", "accounts"}) {
    EXPECT_EQ(count(batched, std::string("SELECT COUNT(*) FROM ") + table), 0) << table;
  }
  EXPECT_EQ(count(batched, "SELECT COUNT(*) FROM message_search"), 0);
}

}  // namespace
}  // namespace tolvanic
