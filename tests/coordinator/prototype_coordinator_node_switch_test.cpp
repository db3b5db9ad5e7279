/*
 * Rotates a profile's accounts between proxy nodes and changes its rotation setting, checking the
 * ordered call log, the stored profile and the posted notifications. The tests share one seeded
 * profile whose accounts are spread over two nodes, and a helper that turns a thrown error into a
 * value to compare. The failure table arms the log to throw at a chosen call before rotating, then
 * looks at what the rollback leaves behind. Two tests run coroutines side by side to show that
 * rotations of one profile take turns on its gate.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <cmath>
#include <future>
#include <map>
#include <set>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "coordinator/coordinator_notifications.h"
#include "coordinator/coordinator_schedule_driver.h"
#include "coordinator_faces/node_rotation_error.h"
#include "coordinator/prototype_coordinator.h"
#include "coordinator/support/call_expectations.h"
#include "coordinator/support/coordinator_test_kit.h"
#include "coordinator/support/node_switch_calls.h"
#include "coordinator/support/notification_spy.h"
#include "coordinator/support/sample_accounts.h"
#include "coordinator/support/status_text.h"
#include "coordinator_faces/mailbox_sync_notice.h"
#include "support/run_coroutine.h"

namespace tolvanic {
namespace {

// Rethrows the pointer from rotate to get a comparable value. Another std::exception records a
// failure with its text; the rollbackFailed returned after that merely gives the caller a value,
// and the test fails even where a case expects rollbackFailed.
NodeRotationError rotationErrorOf(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const NodeRotationError& rotation) {
    return rotation;
  } catch (const std::exception& other) {
    ADD_FAILURE() << "not a rotation error: " << other.what();
  }
  return NodeRotationError::rollbackFailed();
}

// One Clash profile whose active node is A, and its accounts in store order: a on A, b on B, c without node, d on
// B; e is bound to another profile and f is direct.
struct NodeSwitchTest : ::testing::Test, ProfileAccounts {
  CoordinatorTestKit kit;
  std::shared_ptr<PrototypeCoordinator> coordinator = kit.makeCoordinator();

  NodeSwitchTest() {
    kit.accounts->seedProfile(clashProfile(profileID, "A"));
    // Just one profile is stored. The one e is bound to stays absent, which the tests for a
    // missing profile rely on.
    for (const auto& account : {a, b, c, d, e, f}) kit.accounts->seedAccount(account);
  }

  // Runs one rotation to its end and returns what it threw, or null on success, so a test can go
  // on to inspect the state after a failure.
  std::exception_ptr rotate(const Uuid& accountID, CancellationToken cancellation = {}) {
    try {
      kit.executor.run(
          [&]() -> asio::awaitable<void> { co_await coordinator->rotateAccountNode(accountID, cancellation); });
    } catch (...) {
      return std::current_exception();
    }
    return nullptr;
  }

  std::set<Uuid> watched() {
    return kit.executor.run([&]() -> asio::awaitable<std::set<Uuid>> {
      co_return (co_await coordinator->stateSummary()).watchedAccountIDs;
    });
  }

  // Reads the store, so a failed save shows up as the old node. The profile must be stored,
  // because the lookup result is dereferenced.
  std::optional<std::string> activeNode() { return kit.accounts->storedProfile(profileID)->activeNodeName; }

  // The rotating account is read once before the wait for the profile's gate and again after it.
  // The cancellation test below sees the first read alone.
  std::vector<std::string> readsBeforeSwitch(const MailAccount& rotating) {
    return {call("accounts.loadAccount", rotating.id.text()), call("accounts.loadAccount", rotating.id.text()),
            call("accounts.loadProxyProfile", profileID.text()), call("accounts.loadAccounts")};
  }
};

// a is on the active node A, so B comes next. The watches of the profile's four accounts stop
// before the node is written; then b and d are synced again over B, while a and c are stopped
// because they are not on it.
TEST_F(NodeSwitchTest, RotationWritesOnlyTheActiveNodeResyncsItsAccountsStopsTheRestThenPosts) {
  NotificationSpy spy;
  EXPECT_EQ(rotate(a.id), nullptr);

  auto expected = readsBeforeSwitch(a);
  append(expected, stopWatchCalls({&a, &b, &c, &d}));
  expected.push_back(call("accounts.setProxyProfileActiveNode", profileID.text() + ",B"));
  append(expected, resyncCalls(b, profileID, "B"));
  append(expected, resyncCalls(d, profileID, "B"));
  append(expected, stopCalls(a));
  append(expected, stopCalls(c));
  expectCalls(kit.log->calls(), expected);

  EXPECT_EQ(activeNode(), "B");
  EXPECT_EQ(watched(), (std::set<Uuid>{b.id, d.id}));
  EXPECT_EQ(kit.log->count("accounts.saveProxyProfile"), 0u);  // nothing but the active node is written
  const auto posts = spy.notifications();
  ASSERT_EQ(posts.size(), 4u);
  // One post per account of the profile, in store order, whether it was resynced or stopped.
  const std::vector<Uuid> order{a.id, b.id, c.id, d.id};
  for (std::size_t i = 0; i < posts.size(); ++i) {
    EXPECT_EQ(posts[i].name, accountDidRotateNotification);
    ASSERT_TRUE(posts[i].userInfo);
    EXPECT_EQ(posts[i].userInfo->size(), 1u);
    EXPECT_EQ(std::get<Uuid>(posts[i].userInfo->at(std::string(notification_keys::accountID))), order[i]);
  }
}

// With no active node stored, rotation starts from the rotating account's own node: b is on B, so
// A comes next. Starting from A instead would end on B.
TEST_F(NodeSwitchTest, ProfileWithoutActiveNodeRotatesAwayFromTheAccountsOwnNode) {
  kit.accounts->seedProfile(clashProfile(profileID, std::nullopt));
  EXPECT_EQ(rotate(b.id), nullptr);
  EXPECT_EQ(activeNode(), "A");
  EXPECT_EQ(watched(), (std::set<Uuid>{a.id}));
}

TEST_F(NodeSwitchTest, NothingToRotateChangesNothing) {
  struct Case {
    std::string name;
    std::function<Uuid(NodeSwitchTest&)> arrange;
  };
  const std::vector<Case> cases{
      {"manual profile",
       [](NodeSwitchTest& t) {
         t.kit.accounts->seedProfile(manualProfile(t.profileID, "A"));
         return t.a.id;
       }},
      {"profile gone", [](NodeSwitchTest& t) { return t.e.id; }},
      {"direct account", [](NodeSwitchTest& t) { return t.f.id; }},
      {"account gone", [](NodeSwitchTest&) { return Uuid::random(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NotificationSpy spy;
    const Uuid accountID = c.arrange(*this);
    // Drops the calls of arrange and of earlier cases, so the counts below belong to this
    // rotation.
    kit.log->clear();
    EXPECT_EQ(rotationErrorOf(rotate(accountID)), NodeRotationError::noRotatablePool());
    EXPECT_EQ(kit.log->count("accounts.setProxyProfileActiveNode"), 0u);
    EXPECT_EQ(kit.log->count("runtime.stopSession"), 0u);
    EXPECT_TRUE(spy.notifications().empty());
  }
}

TEST_F(NodeSwitchTest, OnlyTheCurrentNodeInThePoolIsNothingToRotate) {
  // With b and d moved to A, and c naming no node, the pool holds nothing but the active node.
  for (auto* account : {&b, &d}) {
    account->proxyBinding->selectedNodeName = "A";
    kit.accounts->seedAccount(*account);
  }
  EXPECT_EQ(rotationErrorOf(rotate(a.id)), NodeRotationError::noRotatablePool());
  EXPECT_EQ(kit.log->count("accounts.setProxyProfileActiveNode"), 0u);
}

// The table is built before a fixture exists, so arm receives the running test to reach its ids,
// and the accounts still watched are named by address.
struct FailureCase {
  std::string name;
  std::function<void(NodeSwitchTest&)> arm;
  NodeRotationError error;
  std::optional<std::string> activeNodeAfter;
  std::set<std::string> watchedAfter;  // account addresses
};

class NodeSwitchFailureTest : public NodeSwitchTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(NodeSwitchFailureTest, RollsBackAndPostsNothing) {
  const auto& p = GetParam();
  p.arm(*this);
  NotificationSpy spy;
  EXPECT_EQ(rotationErrorOf(rotate(a.id)), p.error);
  EXPECT_TRUE(spy.notifications().empty());
  EXPECT_EQ(activeNode(), p.activeNodeAfter);
  std::set<std::string> watchedAddresses;
  for (const auto& id : watched())
    for (const auto& account : {a, b, c, d})
      if (account.id == id) watchedAddresses.insert(account.emailAddress);
  EXPECT_EQ(watchedAddresses, p.watchedAfter);
  // Accounts on the new node end stopped and disconnected.
  const auto disconnects = kit.log->callsNamed("client.disconnect");
  for (const auto& account : {b, d})
    EXPECT_NE(std::find(disconnects.begin(), disconnects.end(), call("client.disconnect", account.id.text())),
              disconnects.end())
        << account.emailAddress;
}

// A bare name in failOn matches calls of that name; a full call text narrows it to one account or
// node. In SecondResyncFails b already runs over B when d fails, so A is written back and a
// resynced. In RestoringSaveFailsToo the store stays on B, yet a is still resynced and the first
// error is reported. When a's own resync fails, nothing is watched and rollbackFailed replaces the
// first error.
INSTANTIATE_TEST_SUITE_P(
    Rotation, NodeSwitchFailureTest,
    ::testing::Values(
        FailureCase{"SavingTheNewNodeFails",
                    [](NodeSwitchTest& t) {
                      t.kit.log->failOn("accounts.setProxyProfileActiveNode", std::runtime_error("disk full"));
                    },
                    NodeRotationError::rotationFailed("disk full"),
                    "A",
                    {"a@example.org"}},
        FailureCase{"SecondResyncFails",
                    [](NodeSwitchTest& t) {
                      t.kit.log->failOn(call("sync.reconcileInbox", t.d.id.text()), std::runtime_error("IMAP gone"));
                    },
                    NodeRotationError::rotationFailed("IMAP gone"),
                    "A",
                    {"a@example.org"}},
        FailureCase{"RestoringSaveFailsToo",
                    [](NodeSwitchTest& t) {
                      t.kit.log->failOn(call("sync.reconcileInbox", t.b.id.text()), std::runtime_error("first"));
                      t.kit.log->failOn(call("accounts.setProxyProfileActiveNode", t.profileID.text() + ",A"),
                                        std::runtime_error("second"));
                    },
                    NodeRotationError::rotationFailed("first"),
                    "B",
                    {"a@example.org"}},
        FailureCase{"ResyncDuringRollbackFails",
                    [](NodeSwitchTest& t) {
                      t.kit.log->failOn(call("sync.reconcileInbox", t.b.id.text()), std::runtime_error("first"));
                      t.kit.log->failOn(call("sync.reconcileInbox", t.a.id.text()), std::runtime_error("again"));
                    },
                    NodeRotationError::rollbackFailed(),
                    "A",
                    {}}),
    [](const auto& info) { return info.param.name; });

// The save of B throws, and A is written back all the same. b and d are then stopped one after the
// other, though neither was synced over B, and a is resynced last.
TEST_F(NodeSwitchTest, FailedSaveRollbackCallsInOrder) {
  kit.log->failOn("accounts.setProxyProfileActiveNode", std::runtime_error("disk full"));
  rotate(a.id);
  auto expected = readsBeforeSwitch(a);
  append(expected, stopWatchCalls({&a, &b, &c, &d}));
  expected.push_back(call("accounts.setProxyProfileActiveNode", profileID.text() + ",B"));
  expected.push_back(call("accounts.setProxyProfileActiveNode", profileID.text() + ",A"));
  append(expected, stopWatchCalls({&b}));
  append(expected, stopCalls(b));
  append(expected, stopWatchCalls({&d}));
  append(expected, stopCalls(d));
  append(expected, resyncCalls(a, profileID, "A"));
  expectCalls(kit.log->calls(), expected);
}

TEST_F(NodeSwitchTest, NewMailIsHandedOnOnlyAfterAnEarlierReconciliation) {
  MessageSummary unread;
  unread.subject = "hello";
  MailboxReconciliationResult first;
  first.insertedMessages = {unread};
  MailboxReconciliationResult later = first;
  later.hadPreviousSuccessfulReconciliation = true;
  MailboxReconciliationResult afterUIDValidityChange = later;
  afterUIDValidityChange.didChangeUIDValidity = true;
  // Rotating a to B resyncs b and d. Both report one inserted message, but just b's mailbox was
  // reconciled before, so one event comes out.
  kit.sync->setResult(b.id, "INBOX", later);
  kit.sync->setResult(d.id, "INBOX", first);
  EXPECT_EQ(rotate(a.id), nullptr);
  const auto events = kit.newMailEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].messages.size(), 1u);

  // a was reconciled before too, but a changed UIDVALIDITY means the old UIDs no longer identify
  // its messages, so the inserted ones need not be new. The total stays at one.
  kit.sync->setResult(a.id, "INBOX", afterUIDValidityChange);
  EXPECT_EQ(rotate(b.id), nullptr);  // back to A
  EXPECT_EQ(kit.newMailEvents().size(), 1u);
}

// The first rotation goes from A to B and the second from B to A. Had the second worked from the
// profile as it was before its wait, it would have saved B again.
TEST_F(NodeSwitchTest, SecondRotationOfAProfileWaitsAndSeesTheFirstOnesResult) {
  auto first = startOn(kit.executor.executor(), coordinator->rotateAccountNode(a.id));
  auto second = startOn(kit.executor.executor(), coordinator->rotateAccountNode(b.id));
  first.get();
  second.get();
  const auto saves = kit.log->callsNamed("accounts.setProxyProfileActiveNode");
  EXPECT_EQ(saves, (std::vector<std::string>{call("accounts.setProxyProfileActiveNode", profileID.text() + ",B"),
                                             call("accounts.setProxyProfileActiveNode", profileID.text() + ",A")}));
}

TEST_F(NodeSwitchTest, CancelledWhileWaitingStillTakesItsTurnThenGivesItBack) {
  CancellationSource cancel;
  std::promise<void> holding;
  std::promise<void> letGo;
  auto letGoFuture = letGo.get_future().share();
  // Holds the profile's gate from outside until letGo is set. hold lives in the coroutine, so the
  // gate is released when the coroutine ends.
  auto gateHolder = [&]() -> asio::awaitable<void> {
    auto gate = coordinator->profileNodeOperationGate(profileID);
    auto hold = co_await gate->acquire();
    holding.set_value();
    // Polls with a zero timeout and reposts itself between looks. A blocking wait would occupy the
    // coordinator's strand, and other work queued there could not run.
    while (letGoFuture.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
      co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
  };
  auto held = startOn(coordinator->strand(), gateHolder);
  // The rotation must start after the gate is taken, or it could pass without waiting.
  holding.get_future().wait();

  const CancellationToken token = cancel.token();
  auto rotation = startOn(kit.executor.executor(), coordinator->rotateAccountNode(a.id, token));
  // This read comes before the gate, so seeing it shows that the rotation is under way. The
  // cancellation then comes before letGo, so the rotation is already cancelled when its turn
  // arrives.
  ASSERT_TRUE(kit.log->waitForCount("accounts.loadAccount", 1));
  cancel.cancel();
  letGo.set_value();
  held.get();
  EXPECT_THROW(rotation.get(), CancellationError);
  // The second account read is missing: the cancellation is noticed before the work under the gate
  // begins.
  EXPECT_EQ(kit.log->calls(), (std::vector<std::string>{call("accounts.loadAccount", a.id.text())}));

  EXPECT_EQ(rotate(a.id), nullptr);  // the gate was given back
}

// --- the rotation setting ------------------------------------------------------------------------------------

struct IntervalCase {
  std::string name;
  std::optional<std::string> activeBefore;
  std::optional<double> interval;
  // Expected in the store afterwards. With rotation off, the interval and the active node are both
  // cleared.
  std::optional<double> storedInterval;
  std::optional<std::string> activeAfter;
  std::vector<std::string> held;  // the profile's accounts held back by it, by address, in store order
};

class RotationSettingTest : public NodeSwitchTest, public ::testing::WithParamInterface<IntervalCase> {};

TEST_P(RotationSettingTest, StoresTheIntervalOnTheProfile) {
  const auto& p = GetParam();
  auto profile = clashProfile(profileID, p.activeBefore);
  // Differs from each stored interval in the table, so setting and clearing must both overwrite
  // it.
  profile.rotationInterval = 900;
  kit.accounts->seedProfile(profile);
  NotificationSpy spy;
  kit.executor.run(
      [&]() -> asio::awaitable<void> { co_await coordinator->updateAccountProxyBinding(b.id, p.interval); });
  const auto stored = kit.accounts->storedProfile(profileID);
  EXPECT_EQ(stored->rotationInterval, p.storedInterval);
  EXPECT_EQ(stored->activeNodeName, p.activeAfter);
  EXPECT_EQ(stored->name, "Work");
  // Each account the setting holds back loses its watch, its route and its mail sessions now; no other does.
  std::vector<std::string> ended;
  for (const auto* account : {&a, &b, &c, &d, &e, &f}) {
    if (std::find(p.held.begin(), p.held.end(), account->emailAddress) == p.held.end()) continue;
    append(ended, stopWatchCalls({account}));
    append(ended, stopCalls(*account));
  }
  const auto calls = kit.log->calls();
  // The sessions must end after the save, so the comparison starts there. Listing the accounts
  // again is allowed, and those calls are dropped before comparing.
  const auto saved = std::find(calls.begin(), calls.end(), call("accounts.saveProxyProfile", profileID.text()));
  ASSERT_NE(saved, calls.end());
  std::vector<std::string> after(saved + 1, calls.end());
  std::erase(after, call("accounts.loadAccounts"));
  expectCalls(after, ended);

  // Each held account's row hears at once what a sync of it answers from now on; no other account hears anything.
  std::map<std::string, std::string> told;
  // Notifications without a sync status are skipped. A later notice for the same account replaces
  // an earlier one, so told ends with the last status heard.
  for (const auto& notification : spy.notifications()) {
    const auto status = mailboxSyncStatus(notification);
    if (!status) continue;
    const auto id = std::get<Uuid>(notification.userInfo->at(std::string(notification_keys::accountID)));
    for (const auto* account : {&a, &b, &c, &d, &e, &f})
      if (account->id == id) told[account->emailAddress] = statusText(*status);
  }
  std::map<std::string, std::string> answered;
  // told is filled before these syncs run, so notices they might post cannot get into it. In the
  // clearing rows no account is held and both maps must be empty.
  for (const auto* account : {&a, &b, &c, &d}) {
    if (std::find(p.held.begin(), p.held.end(), account->emailAddress) == p.held.end()) continue;
    const auto outcome = kit.executor.run([&]() -> asio::awaitable<MailboxSyncOutcome> {
      co_return co_await coordinator->syncMailbox(*account, "INBOX", false);
    });
    answered[account->emailAddress] = statusText(outcome.status);
  }
  EXPECT_EQ(told, answered);
}

// With no active node, the node of b, the account named in the update, becomes active: B, which
// holds back a and c. With A already active, A stays although b is on B, so b, c and d are held.
// NaN needs its own row because every ordered comparison with it is false, so a check for x <= 0
// alone would let it through.
INSTANTIATE_TEST_SUITE_P(
    Rotation, RotationSettingTest,
    ::testing::Values(
        IntervalCase{"OnWithoutActiveNode", std::nullopt, 600.0, 600.0, "B", {"a@example.org", "c@example.org"}},
        IntervalCase{"OnKeepsActiveNode", "A", 600.0, 600.0, "A", {"b@example.org", "c@example.org", "d@example.org"}},
        IntervalCase{"ZeroClears", "A", 0.0, std::nullopt, std::nullopt},
        IntervalCase{"NegativeClears", "A", -5.0, std::nullopt, std::nullopt},
        IntervalCase{"NotANumberClears", "A", std::nan(""), std::nullopt, std::nullopt},
        IntervalCase{"AbsentClears", "A", std::nullopt, std::nullopt, std::nullopt}),
    [](const auto& info) { return info.param.name; });

// e's profile is not stored, f is direct and the random id has no account. The update must return
// normally for the three, since an exception would come out of run and fail the test.
TEST_F(NodeSwitchTest, RotationSettingForAnAccountWithoutProfileSavesNothing) {
  for (const auto& id : {e.id, f.id, Uuid::random()})
    kit.executor.run([&]() -> asio::awaitable<void> { co_await coordinator->updateAccountProxyBinding(id, 600.0); });
  EXPECT_EQ(kit.log->count("accounts.saveProxyProfile"), 0u);
}

}  // namespace
}  // namespace tolvanic
