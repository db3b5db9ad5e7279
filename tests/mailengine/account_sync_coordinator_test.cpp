// The sync coordinator's steps and failure classes over a fake reader, store and token source.

#include "mailengine/account_sync_coordinator.h"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "support/run_coroutine.h"
#include "mailengine/mail_calendar.h"
#include "mailengine/mail_engine_error.h"

namespace tolvanic {
namespace {

const Uuid kAccount = *Uuid::parse("1A2B3C4D-5E6F-4A1B-9C2D-3E4F5A6B7C8D");

// One log shared by the reader, the store and the minting of tokens, so a test can check the order
// across them. The fakes keep a reference to it, so it has to outlive them.
struct Steps {
  std::vector<std::string> calls;
};

// Plays the server. A read is logged before it can fail, so a failed read still shows among the
// steps.
struct FakeReader final : MailboxSnapshotSyncReading {
  explicit FakeReader(Steps& steps) : steps(steps) {}
  asio::awaitable<EngineMailboxRemoteSnapshot> readMailboxSnapshot(Uuid, MailboxKey key, Timestamp cutoff,
                                                                   CancellationToken) override {
    steps.calls.push_back("read " + key.rawMailboxPath());
    readCutoff = cutoff;
    if (failure) std::rethrow_exception(failure);
    // Cancels the caller's token during a read that still succeeds. Nothing here throws, so the
    // coordinator itself has to notice before it stores the snapshot.
    if (cancelling) cancelling->cancel();
    MessageSummary message;
    message.key = MessageKey(key, 9, 5);
    // The 9 matches the one in the message's key, and the list of uids holds the message's uid 5,
    // which keeps the snapshot in line with its message.
    co_return EngineMailboxRemoteSnapshot(key, 9, 6, {message}, {5}, cutoff, cutoff);
  }
  Steps& steps;
  // Null means the read succeeds.
  std::exception_ptr failure;
  // Not owned. A test that points it at a local source has to keep that source alive through the
  // sync.
  CancellationSource* cancelling = nullptr;
  // Stays empty until a read happens, so it also tells whether the reader was reached.
  std::optional<Timestamp> readCutoff;
};

// Plays the database and reports the whole snapshot as newly inserted, so a result can be traced
// back to what the reader returned.
struct FakeStore final : MailboxReconciliationApplying {
  explicit FakeStore(Steps& steps) : steps(steps) {}
  asio::awaitable<void> applyRemoteSnapshot(MailboxRemoteSnapshot snapshot, AccountOperationToken token) override {
    // Goes through the reconciling call so that both entry points log and fail in the same way.
    co_await reconcileRemoteSnapshot(std::move(snapshot), token);
  }
  asio::awaitable<MailboxReconciliationResult> reconcileRemoteSnapshot(MailboxRemoteSnapshot snapshot,
                                                                       AccountOperationToken token) override {
    // The generation is logged to show that the token handed to the store is the one that was
    // minted.
    steps.calls.push_back("reconcile " + snapshot.mailboxKey().rawMailboxPath() + " generation " +
                          std::to_string(token.generation));
    if (failure) std::rethrow_exception(failure);
    MailboxReconciliationResult result;
    result.insertedMessages = snapshot.messages();
    co_return result;
  }
  Steps& steps;
  std::exception_ptr failure;
};

// Wires a coordinator to the fakes with a fixed clock and tokens of generation 4. The clock and
// the minting callback capture the fixture, so a test can change `now` or `mintFailure` between
// two syncs without building a new coordinator.
class AccountSyncCoordinatorTest : public ::testing::Test {
 protected:
  template <typename Body>
  auto run(Body body) {
    return runOnContext(context, std::move(body));
  }
  MailboxReconciliationResult sync(std::string path, CancellationToken token = {}) {
    // The lambda refers to the parameters of this call. They live long enough because run returns
    // only once the coroutine has ended.
    return run([&] { return coordinator->syncMailboxWindow(kAccount, path, token); });
  }
  // Catches AccountSyncError alone, so a cancellation or another type passes through and fails the
  // test. When the sync succeeds there is no error to return, and the logic_error ends the test
  // after the failure is recorded.
  AccountSyncError syncFailure(std::string path = "INBOX") {
    try {
      sync(path);
    } catch (const AccountSyncError& error) {
      return error;
    }
    ADD_FAILURE() << "expected a sync failure";
    throw std::logic_error("no failure");
  }

  // The order of these members matters: the fakes need `steps`, and the coordinator needs the
  // context and the fakes, when they are constructed. Destruction runs the other way, so the
  // fixture lets go of the coordinator first.
  asio::io_context context;
  Steps steps;
  std::shared_ptr<FakeReader> reader = std::make_shared<FakeReader>(steps);
  std::shared_ptr<FakeStore> store = std::make_shared<FakeStore>(steps);
  // Null means that minting a token succeeds.
  std::exception_ptr mintFailure;
  Timestamp now = Timestamp::fromReferenceSeconds(800000000);
  std::shared_ptr<AccountSyncCoordinator> coordinator = AccountSyncCoordinator::create(
      context.get_executor(), reader, store, [this] { return now; },
      [this](Uuid id) -> asio::awaitable<AccountOperationToken> {
        steps.calls.push_back("mint");
        if (mintFailure) std::rethrow_exception(mintFailure);
        co_return AccountOperationToken{id, 4};
      });
};

// Checks both layers of a failure: the kind the coordinator gave it and the original exception it
// carries, which has to be rethrown to recover its type. Inner is deduced from the expected value
// and needs an equality operator.
template <typename Inner>
void expectUnderlying(const AccountSyncError& error, AccountSyncError::Kind kind, const Inner& inner) {
  EXPECT_EQ(error.kind(), kind);
  try {
    std::rethrow_exception(error.underlying());
  } catch (const Inner& actual) {
    EXPECT_EQ(actual, inner);
  } catch (...) {
    ADD_FAILURE() << "another underlying error";
  }
}

TEST_F(AccountSyncCoordinatorTest, TakesTheTokenReadsThenReconcilesTheNamedMailbox) {
  struct Case {
    std::string path, synced;
  };
  // Only the whole name "inbox", in whatever letter case, becomes "INBOX". A mailbox below it is
  // left as it is, and a leading space makes " inbox" a different name that is not folded.
  for (const auto& c : std::vector<Case>{{"Inbox", "INBOX"},
                                         {"inbox", "INBOX"},
                                         {"Archive", "Archive"},
                                         {"INBOX/Receipts", "INBOX/Receipts"},
                                         {" inbox", " inbox"}}) {
    SCOPED_TRACE(c.path);
    const auto result = sync(c.path);
    EXPECT_EQ(steps.calls,
              (std::vector<std::string>{"mint", "read " + c.synced, "reconcile " + c.synced + " generation 4"}));
    ASSERT_EQ(result.insertedMessages.size(), 1u);
    EXPECT_EQ(result.insertedMessages[0].key.mailbox().rawMailboxPath(), c.synced);
    // Also leaves the log empty after the last row, which the fixed positions below rely on.
    steps.calls.clear();
  }
  run([&] { return coordinator->syncInbox(kAccount); });
  run([&] { return coordinator->syncMailbox(kAccount, "Sent"); });
  // A sync logs three steps: mint, read and reconcile. After two syncs the reads are therefore at
  // positions 1 and 4.
  EXPECT_EQ(steps.calls[1], "read INBOX");
  EXPECT_EQ(steps.calls[4], "read Sent");
}

TEST_F(AccountSyncCoordinatorTest, ClassifiesFailuresByTheStepThatFailed) {
  // The class follows the step and not the type of the error: this MailEngineError counts as a
  // persistence failure because it arose while the token was minted.
  mintFailure = std::make_exception_ptr(MailEngineError::mailboxUnavailable("registry"));
  expectUnderlying(syncFailure(), AccountSyncError::Kind::persistenceFailure,
                   MailEngineError::mailboxUnavailable("registry"));
  EXPECT_EQ(steps.calls, std::vector<std::string>{"mint"}) << "no server contact without a token";
  // Each failure is cleared before the next is set, or the sync would stop at the earlier step
  // again.
  mintFailure = nullptr;
  steps.calls.clear();

  reader->failure = std::make_exception_ptr(MailboxSnapshotValidationError::invalidUIDValidity(0));
  expectUnderlying(syncFailure(), AccountSyncError::Kind::remoteFailure,
                   MailboxSnapshotValidationError::invalidUIDValidity(0));
  EXPECT_EQ(steps.calls, (std::vector<std::string>{"mint", "read INBOX"})) << "the store is not touched";
  reader->failure = nullptr;

  const AccountOperationToken token{kAccount, 4};
  store->failure = std::make_exception_ptr(MessageRepositoryError::operationTokenStale(token));
  expectUnderlying(syncFailure(), AccountSyncError::Kind::persistenceFailure,
                   MessageRepositoryError::operationTokenStale(token));
}

TEST_F(AccountSyncCoordinatorTest, CancellationStaysCancellationAtEveryStep) {
  // Other errors are wrapped in an AccountSyncError, but a cancellation has to come out with its
  // own type, whichever step raised it.
  mintFailure = std::make_exception_ptr(CancellationError());
  EXPECT_THROW(sync("INBOX"), CancellationError);
  mintFailure = nullptr;

  reader->failure = std::make_exception_ptr(CancellationError());
  EXPECT_THROW(sync("INBOX"), CancellationError);
  reader->failure = nullptr;

  CancellationSource source;
  reader->cancelling = &source;
  // The two syncs above have already logged steps of their own, which would spoil the exact
  // comparison below.
  steps.calls.clear();
  EXPECT_THROW(sync("INBOX", source.token()), CancellationError);
  EXPECT_EQ(steps.calls, (std::vector<std::string>{"mint", "read INBOX"})) << "a cancelled read is not stored";
  reader->cancelling = nullptr;

  store->failure = std::make_exception_ptr(CancellationError());
  EXPECT_THROW(sync("INBOX"), CancellationError);
}

TEST_F(AccountSyncCoordinatorTest, ACalendarWithoutAnAnswerStopsBeforeAnything) {
  // The cutoff is worked out before the token is minted, so a calendar that returns nothing leaves
  // the log empty.
  coordinator->setCutoffCalendar([](Timestamp) { return std::optional<Timestamp>(); });
  EXPECT_EQ(syncFailure().kind(), AccountSyncError::Kind::cutoffComputationFailed);
  EXPECT_TRUE(steps.calls.empty());
}

TEST_F(AccountSyncCoordinatorTest, ResolvingSentWithoutARemoteFailsAsRemote) {
  try {
    // The fixture passes create an executor, a reader, a store, a clock and a token source. Asking
    // for the Sent mailbox with just those fails as remote, with the mailbox named in the
    // underlying error.
    run([&] { return coordinator->resolveSentMailbox(kAccount); });
    ADD_FAILURE() << "expected a failure";
  } catch (const AccountSyncError& error) {
    expectUnderlying(error, AccountSyncError::Kind::remoteFailure, MailEngineError::mailboxUnavailable("Sent"));
  }
}

// The window starts 30 calendar days back at the same clock time, also across a change to summer time.
class CutoffZoneTest : public ::testing::Test {
 protected:
  // The zone belongs to the whole process, so the old value is kept for TearDown. It is copied
  // into a string because setenv may invalidate the pointer that getenv returned.
  void SetUp() override {
    if (const char* zone = std::getenv("TZ")) saved = zone;
    ::setenv("TZ", "Europe/Berlin", 1);
    ::tzset();
  }
  void TearDown() override {
    // A variable that was unset is removed again and not set to an empty text, which the C library
    // may read as a zone of its own.
    if (saved) {
      ::setenv("TZ", saved->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
  // tm counts years from 1900 and months from 0. A tm_isdst of -1 lets mktime find out whether
  // summer time applies; with 0, a date in July would come out an hour late.
  static Timestamp local(int year, int month, int day, int hour) {
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_isdst = -1;
    return Timestamp::fromUnixSeconds(static_cast<double>(std::mktime(&parts)));
  }
  std::optional<std::string> saved;
};

TEST_F(CutoffZoneTest, CountsCalendarDaysInTheLocalZone) {
  struct Case {
    const char* what;
    Timestamp now, cutoff;
    double hours;
  };
  // The hours are the time that really passes. Berlin's clocks go forward on 29 March 2026, a day
  // of 23 hours, so 16 March to 15 April spans 719 hours. They go back on 25 October, a day of 25
  // hours, which gives 721. The last row crosses no change and has the plain 720.
  const std::vector<Case> cases{
      {"across the spring change", local(2026, 4, 15, 12), local(2026, 3, 16, 12), 30 * 24 - 1},
      {"across the autumn change", local(2026, 11, 10, 9), local(2026, 10, 11, 9), 30 * 24 + 1},
      {"within summer time", local(2026, 7, 31, 23), local(2026, 7, 1, 23), 30 * 24},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto cutoff = calendarDaysBefore(c.now, 30);
    ASSERT_TRUE(cutoff);
    EXPECT_EQ(*cutoff, c.cutoff);
    EXPECT_DOUBLE_EQ(c.now.secondsSince(*cutoff), c.hours * 3600);
  }
  // One hour before the clocks go forward, which still belongs to 29 March.
  EXPECT_EQ(localCalendarDay(local(2026, 3, 29, 1)), (CalendarDay{2026, 3, 29}));
}

TEST_F(CutoffZoneTest, TheCoordinatorReadsFromTheCalendarCutoff) {
  asio::io_context context;
  Steps steps;
  auto reader = std::make_shared<FakeReader>(steps);
  // No calendar is set here, so the coordinator's default one is at work. Going back a fixed 720
  // hours from this noon would land on 16 March at 11:00 and not at 12:00.
  const auto now = local(2026, 4, 15, 12);
  auto coordinator = AccountSyncCoordinator::create(
      context.get_executor(), reader, std::make_shared<FakeStore>(steps), [now] { return now; },
      [](Uuid id) -> asio::awaitable<AccountOperationToken> {
        co_return AccountOperationToken{id, 1};
      });
  runOnContext(context, [&] { return coordinator->syncInbox(kAccount); });
  EXPECT_EQ(reader->readCutoff, local(2026, 3, 16, 12));
}

// A first sync whose batch writes end at once, without waiting for anything (refused, stored or failed before the
// store is reached), still ends, with the failure classified as the store's.
TEST_F(AccountSyncCoordinatorTest, AFirstSyncWhoseBatchWritesEndAtOnceEnds) {
  struct BatchReader final : MailboxSnapshotSyncReading {
    asio::awaitable<EngineMailboxRemoteSnapshot> readMailboxSnapshot(Uuid, MailboxKey, Timestamp,
                                                                     CancellationToken) override {
      // Fails the sync if the coordinator takes the plain read. The co_return after it is not
      // reached but makes this a coroutine, so the exception appears when the result is awaited.
      throw std::logic_error("a first sync reads in batches");
      co_return EngineMailboxRemoteSnapshot();
    }
    asio::awaitable<EngineMailboxRemoteSnapshot> readMailboxSnapshotInBatches(Uuid, MailboxKey key, Timestamp cutoff,
                                                                              SnapshotBatchSink onBatch,
                                                                              CancellationToken) override {
      std::vector<MessageSummary> messages;
      // After uids 2 and 4 the last two messages are handed over, giving the batches {1, 2} and
      // {3, 4}. The snapshot returned at the end carries all four once more.
      for (std::uint32_t uid = 1; uid <= 4; ++uid) {
        MessageSummary message;
        message.key = MessageKey(key, 9, uid);
        message.receivedAt = cutoff;
        messages.push_back(message);
        if (uid % 2 == 0) onBatch({messages.end() - 2, messages.end()});
      }
      co_return EngineMailboxRemoteSnapshot(key, 9, 5, messages, {1, 2, 3, 4}, cutoff, cutoff);
    }
  };
  // None of these methods suspends, so a batch write is already over when control returns to the
  // coordinator. A wait for a later wake-up would then hang, which is what the test guards
  // against.
  struct AtOnceStore final : MailboxReconciliationApplying {
    asio::awaitable<void> applyRemoteSnapshot(MailboxRemoteSnapshot, AccountOperationToken) override { co_return; }
    asio::awaitable<MailboxReconciliationResult> reconcileRemoteSnapshot(MailboxRemoteSnapshot snapshot,
                                                                         AccountOperationToken) override {
      MailboxReconciliationResult result;
      // Reports uid 1 alone, so uids 2 to 4 can reach the result only through the batches.
      result.insertedMessages = {snapshot.messages().front()};
      co_return result;
    }
    // Saying that the mailbox has no sync state yet is what sends the coordinator down the path of
    // a first sync.
    asio::awaitable<bool> hasSyncState(MailboxKey) override { co_return false; }
    asio::awaitable<FirstSyncBatchOutcome> storeFirstSyncBatch(MailboxKey, std::uint32_t, Timestamp,
                                                               std::vector<MessageSummary> messages,
                                                               AccountOperationToken) override {
      // Counted before the failure is raised, so a failed write counts as an attempt.
      ++batches;
      if (failure) std::rethrow_exception(failure);
      // A refused batch reports no inserted messages.
      co_return FirstSyncBatchOutcome{stored, stored ? messages : std::vector<MessageSummary>{}};
    }
    bool stored = true;
    std::exception_ptr failure;
    int batches = 0;
  };
  auto atOnce = std::make_shared<AtOnceStore>();
  // Replaces the fixture's coordinator. The test keeps its own pointer to the store so that it can
  // change the store's behaviour between the blocks below.
  coordinator = AccountSyncCoordinator::create(
      context.get_executor(), std::make_shared<BatchReader>(), atOnce, [this] { return now; },
      [](Uuid id) -> asio::awaitable<AccountOperationToken> {
        co_return AccountOperationToken{id, 4};
      });
  {
    SCOPED_TRACE("stored: what the batches inserted joins what the reconciliation inserted");
    const auto result = sync("INBOX");
    EXPECT_EQ(atOnce->batches, 2);
    std::vector<std::uint32_t> uids;
    for (const auto& message : result.insertedMessages) uids.push_back(message.key.uid());
    // Uid 1 is reported by its batch and by the reconciliation, yet it appears once.
    EXPECT_EQ(uids, (std::vector<std::uint32_t>{1, 2, 3, 4}));  // same time: by the key's text
  }
  {
    SCOPED_TRACE("refused: the batch writes stop");
    atOnce->stored = false;
    atOnce->batches = 0;
    // A refusal is not an error: the sync goes on to the reconciliation, whose single message is
    // the whole result, and the second batch is not offered to the store.
    EXPECT_EQ(sync("INBOX").insertedMessages.size(), 1u);
    EXPECT_EQ(atOnce->batches, 1);
  }
  {
    SCOPED_TRACE("failed: the read ends and the failure is the store's");
    // `stored` is still false from the block above, but the failure is thrown before it is looked
    // at.
    atOnce->failure = std::make_exception_ptr(std::runtime_error("disk full"));
    atOnce->batches = 0;
    EXPECT_EQ(syncFailure().kind(), AccountSyncError::Kind::persistenceFailure);
    EXPECT_EQ(atOnce->batches, 1);
  }
}

}  // namespace
}  // namespace tolvanic
