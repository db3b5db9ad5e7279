// The INBOX watch loops on the manual clock: retries, debounce, follow-ups, retirement and the generation checks
// that keep an old loop's late steps away from a new one.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "async/async_event.h"
#include "coordinator/prototype_coordinator.h"
#include "coordinator/support/coordinator_test_kit.h"
#include "coordinator/support/notification_spy.h"
#include "coordinator/support/sample_accounts.h"
#include "coordinator_faces/coordinator_notification_names.h"
#include "mailengine/account_sync_coordinator.h"
#include "mailengine/mail_engine_error.h"

namespace tolvanic {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

struct WatchLoopTest : ::testing::Test {
  CoordinatorTestKit kit;
  std::shared_ptr<PrototypeCoordinator> coordinator = kit.makeCoordinator();
  MailAccount account = makeAccount("a@example.org");
  NotificationSpy spy;

  WatchLoopTest() { kit.accounts->seedAccount(account); }

  // A user's INBOX refresh: on success it starts the account's loop.
  MailboxSyncOutcome syncInbox() {
    return kit.executor.run([&]() -> asio::awaitable<MailboxSyncOutcome> {
      co_return co_await coordinator->syncMailbox(account, "INBOX", false);
    });
  }
  // Everything queued on the coordinator before now has run.
  PrototypeCoordinator::StateSummary state() {
    return kit.executor.run([&]() -> asio::awaitable<PrototypeCoordinator::StateSummary> {
      co_return co_await coordinator->stateSummary();
    });
  }
  void stopAll() {
    kit.executor.run([&]() -> asio::awaitable<void> { co_await coordinator->stopAllInboxWatches(); });
  }
  std::size_t reconciles() const { return kit.log->count("sync.reconcileInbox"); }
  std::size_t watches() const { return kit.log->count("client.watchInboxEvents"); }
  std::size_t reconciledPosts() const {
    std::size_t posts = 0;
    for (const auto& name : spy.names()) posts += name == didReconcileMailboxNotification;
    return posts;
  }

  // The loop has asked for its `count`-th watch and holds its channel.
  void awaitWatch(std::size_t count) {
    ASSERT_TRUE(kit.log->waitForCount("client.watchInboxEvents", count));
    state();
  }
  void awaitReconcile(std::size_t count) { ASSERT_TRUE(kit.log->waitForCount("sync.reconcileInbox", count)); }
  // Plays `count` server changes and waits until the loop has read every one of them.
  void serverChanges(int count) {
    auto channel = kit.client->watchChannel(account.id);
    ASSERT_TRUE(channel);
    for (int i = 0; i < count; ++i) channel->yield(MailboxWatchEvent::changed);
    const auto deadline = std::chrono::steady_clock::now() + seconds(10);
    while (channel->pendingEvents() > 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    ASSERT_EQ(channel->pendingEvents(), 0u);
    state();  // the loop's handling of the last one is queued before this
  }
  // Lets the one pending wait of `length` run out.
  void elapse(std::chrono::nanoseconds length) {
    ASSERT_TRUE(kit.clock.waitForSleepDueIn(length));
    kit.clock.advance(length);
  }
};

TEST_F(WatchLoopTest, ASyncedInboxStartsOneLoopHowEverOftenItSyncs) {
  syncInbox();
  syncInbox();
  awaitWatch(1);
  const auto summary = state();
  EXPECT_EQ(summary.watchedAccountIDs, std::set<Uuid>{account.id});
  EXPECT_EQ(summary.watchGeneration, 1u);
  EXPECT_EQ(watches(), 1u);
}

TEST_F(WatchLoopTest, AServerWithoutIdleIsMarkedAndNeverWatchedAgain) {
  kit.log->failAlways("client.watchInboxEvents", std::make_exception_ptr(MailEngineError::mailboxWatchUnsupported()));
  syncInbox();
  awaitWatch(1);
  auto summary = state();
  EXPECT_EQ(summary.idleUnsupportedAccountIDs, std::set<Uuid>{account.id});
  EXPECT_TRUE(summary.watchedAccountIDs.empty());
  EXPECT_EQ(kit.clock.sleeperCount(), 0u);  // no retry

  stopAll();
  syncInbox();
  EXPECT_EQ(state().idleUnsupportedAccountIDs, std::set<Uuid>{account.id});
  EXPECT_EQ(watches(), 1u);
}

TEST_F(WatchLoopTest, ABurstOfChangesIsOneSyncAndChangesDuringItOneMore) {
  syncInbox();
  awaitWatch(1);
  serverChanges(10);
  EXPECT_EQ(reconciles(), 1u);  // nothing before the debounce ends
  auto release = std::make_shared<AsyncEvent>();
  kit.sync->holdSyncsUntil(release);
  elapse(milliseconds(500));
  awaitReconcile(2);

  serverChanges(3);  // while that sync runs
  release->set();
  elapse(milliseconds(500));  // the follow-up's debounce
  awaitReconcile(3);
  state();
  EXPECT_EQ(kit.clock.sleeperCount(), 0u);
  EXPECT_EQ(reconciles(), 3u);
  EXPECT_EQ(reconciledPosts(), 2u);
}

TEST_F(WatchLoopTest, AWatchThatNeverOpensRetiresAfterFiveAttempts) {
  kit.log->failAlways("client.watchInboxEvents", std::make_exception_ptr(std::runtime_error("IDLE refused")));
  syncInbox();
  for (std::size_t attempt = 1; attempt <= 4; ++attempt) {
    awaitWatch(attempt);
    elapse(seconds(5));
    awaitReconcile(1 + attempt);  // each retry follows an INBOX sync
  }
  awaitWatch(5);
  auto summary = state();
  EXPECT_TRUE(summary.watchedAccountIDs.empty());
  EXPECT_EQ(kit.clock.sleeperCount(), 0u);
  EXPECT_EQ(reconciles(), 5u);
  EXPECT_EQ(reconciledPosts(), 4u);

  kit.log->clearFailures();
  syncInbox();  // a later sync starts a new loop
  awaitWatch(6);
  summary = state();
  EXPECT_EQ(summary.watchedAccountIDs, std::set<Uuid>{account.id});
  EXPECT_EQ(summary.watchGeneration, 2u);
}

TEST_F(WatchLoopTest, AWatchThatEndsIsFollowedBySyncAndANewWatch) {
  syncInbox();
  awaitWatch(1);
  kit.client->watchChannel(account.id)->yield(MailboxWatchEvent::terminated);
  elapse(seconds(5));
  awaitWatch(2);
  EXPECT_EQ(reconciles(), 2u);
  EXPECT_EQ(reconciledPosts(), 1u);

  // A sync that does not end synced posts nothing; the watch opens again all the same.
  kit.log->failOn(
      "sync.reconcileInbox",
      std::make_exception_ptr(AccountSyncError::remoteFailure(std::make_exception_ptr(std::runtime_error("BYE")))));
  kit.client->watchChannel(account.id)->finish();
  elapse(seconds(5));
  awaitWatch(3);
  EXPECT_EQ(reconciles(), 3u);
  EXPECT_EQ(reconciledPosts(), 1u);
}

TEST_F(WatchLoopTest, OnceAWatchHasRunFourFailedOpeningsRetireTheLoop) {
  syncInbox();
  awaitWatch(1);
  kit.log->failAlways("client.watchInboxEvents", std::make_exception_ptr(std::runtime_error("IDLE refused")));
  kit.client->watchChannel(account.id)->finish();
  for (std::size_t opening = 2; opening <= 4; ++opening) {
    elapse(seconds(5));
    awaitWatch(opening);
  }
  elapse(seconds(5));
  awaitWatch(5);
  EXPECT_TRUE(state().watchedAccountIDs.empty());
  EXPECT_EQ(reconciles(), 5u);
}

TEST_F(WatchLoopTest, AReconcileScheduledBeforeALifecycleChangeIsDropped) {
  struct Case {
    std::string name;
    bool failDeletion;  // active again, at a new generation
  };
  for (const auto& c : {Case{"deleting", false}, Case{"generation moved", true}}) {
    SCOPED_TRACE(c.name);
    CoordinatorTestKit fresh;
    auto coordinatorUnderTest = fresh.makeCoordinator();
    fresh.accounts->seedAccount(account);
    fresh.executor.run(
        [&]() -> asio::awaitable<void> { co_await coordinatorUnderTest->syncMailbox(account, "INBOX", false); });
    ASSERT_TRUE(fresh.log->waitForCount("client.watchInboxEvents", 1));
    fresh.executor.run([&]() -> asio::awaitable<void> { co_await coordinatorUnderTest->stateSummary(); });
    auto channel = fresh.client->watchChannel(account.id);
    channel->yield(MailboxWatchEvent::changed);
    ASSERT_TRUE(fresh.clock.waitForSleepDueIn(milliseconds(500)));
    fresh.registry->beginDeletion(account.id);
    if (c.failDeletion) fresh.registry->failDeletion(account.id, DeletionFailureStage::beforeCredentialDestruction);
    fresh.clock.advance(milliseconds(500));
    auto pending = [&] {
      return fresh.executor
          .run([&]() -> asio::awaitable<PrototypeCoordinator::StateSummary> {
            co_return co_await coordinatorUnderTest->stateSummary();
          })
          .idleReconcilePendingAccountIDs.contains(account.id);
    };
    const auto deadline = std::chrono::steady_clock::now() + seconds(10);
    while (pending() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    // The dropped reconcile gave the debounce back: a further change schedules again. No sync ran.
    channel->yield(MailboxWatchEvent::changed);
    EXPECT_TRUE(fresh.clock.waitForSleepDueIn(milliseconds(500)));
    EXPECT_EQ(fresh.log->count("sync.reconcileInbox"), 1u);
    EXPECT_EQ(fresh.executor
                  .run([&]() -> asio::awaitable<PrototypeCoordinator::StateSummary> {
                    co_return co_await coordinatorUnderTest->stateSummary();
                  })
                  .watchedAccountIDs,
              std::set<Uuid>{account.id});
  }
}

TEST_F(WatchLoopTest, ALoopStoppedDuringItsWaitEndsWithoutSyncing) {
  kit.log->failOn("client.watchInboxEvents", std::runtime_error("IDLE refused"));
  syncInbox();
  ASSERT_TRUE(kit.clock.waitForSleepDueIn(seconds(5)));
  stopAll();
  state();
  EXPECT_EQ(kit.clock.sleeperCount(), 0u);
  EXPECT_EQ(reconciles(), 1u);
  EXPECT_EQ(reconciledPosts(), 0u);
  EXPECT_TRUE(state().watchedAccountIDs.empty());
  EXPECT_EQ(kit.log->count("client.stopWatchingInboxEvents"), 1u);
}

TEST_F(WatchLoopTest, AStoppedLoopsPendingWorkLeavesTheNextLoopAlone) {
  syncInbox();
  awaitWatch(1);
  // A reconcile in flight when the loop stops: it ends without posting or scheduling anything.
  auto release = std::make_shared<AsyncEvent>();
  kit.sync->holdSyncsUntil(release);
  serverChanges(1);
  elapse(milliseconds(500));
  awaitReconcile(2);
  stopAll();
  kit.sync->holdSyncsUntil(nullptr);
  syncInbox();  // a new loop, a new generation
  awaitWatch(2);
  serverChanges(1);  // the new loop's own debounce
  ASSERT_TRUE(kit.clock.waitForSleepDueIn(milliseconds(500)));
  release->set();
  state();
  EXPECT_EQ(reconciledPosts(), 0u);
  EXPECT_EQ(kit.clock.sleeperCount(), 1u);  // only the new loop's debounce

  elapse(milliseconds(500));
  awaitReconcile(4);
  state();
  EXPECT_EQ(reconciledPosts(), 1u);
  EXPECT_EQ(state().watchGeneration, 2u);
}

}  // namespace
}  // namespace tolvanic
