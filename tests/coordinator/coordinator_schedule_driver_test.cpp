/*
 * Runs a schedule driver against a coordinator built on fakes, and checks what a scheduler gets
 * from it. The driver lists the accounts with the interval for rotating their node, then rotates,
 * drains the outbox and syncs on request. The tests judge it by the returned list, by the call log
 * the fakes share and by the notifications posted. Failures armed on that log show that a store or
 * server error costs an interval, a list or a sync but does not throw.
 */
#include "coordinator/coordinator_schedule_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "coordinator/coordinator_notifications.h"
#include "coordinator_faces/node_rotation_error.h"
#include "coordinator/support/call_expectations.h"
#include "coordinator/support/coordinator_test_kit.h"
#include "coordinator/support/notification_spy.h"
#include "coordinator/support/sample_accounts.h"

namespace tolvanic {
namespace {

// The order of the members matters: the kit builds the coordinator and the driver takes it, and
// C++ initialises members in the order they are declared.
struct ScheduleDriverTest : ::testing::Test {
  CoordinatorTestKit kit;
  std::shared_ptr<PrototypeCoordinator> coordinator = kit.makeCoordinator();
  CoordinatorScheduleDriver driver{coordinator};

  std::vector<SchedulableAccount> schedulable() {
    return kit.executor.run(
        [&]() -> asio::awaitable<std::vector<SchedulableAccount>> { co_return co_await driver.schedulableAccounts(); });
  }
};

TEST_F(ScheduleDriverTest, OnlyTheFirstAccountOfARotatableProfileCarriesItsInterval) {
  auto every600 = clashProfile(Uuid::random(), "A");
  every600.rotationInterval = 600;
  auto without = clashProfile(Uuid::random(), "A");  // claimed all the same
  auto zero = clashProfile(Uuid::random(), "A");
  zero.rotationInterval = 0;
  // Has an interval too, but a manual profile is not rotated, so its accounts get none.
  auto manual = manualProfile(Uuid::random(), std::nullopt);
  manual.rotationInterval = 600;
  for (const auto& profile : {every600, without, zero, manual}) kit.accounts->seedProfile(profile);

  struct Row {
    MailAccount account;
    std::optional<double> interval;
  };
  // a and b share one profile: a comes first and takes the 600, b gets none, so the shared node
  // would be rotated once per interval and not once per account. g points to a profile that was
  // never seeded, h to none at all.
  const std::vector<Row> rows{
      {makeAccount("a@example.org", bindingTo(every600.id, "A")), 600.0},
      {makeAccount("b@example.org", bindingTo(every600.id, "B")), std::nullopt},
      {makeAccount("c@example.org", bindingTo(without.id, "A")), std::nullopt},
      {makeAccount("d@example.org", bindingTo(zero.id, "A")), std::nullopt},
      {makeAccount("e@example.org", bindingTo(manual.id, std::nullopt)), std::nullopt},
      {makeAccount("f@example.org", bindingTo(manual.id, std::nullopt)), std::nullopt},
      {makeAccount("g@example.org", bindingTo(Uuid::random(), "A")), std::nullopt},
      {makeAccount("h@example.org"), std::nullopt},
  };
  std::vector<SchedulableAccount> expected;
  for (const auto& row : rows) {
    kit.accounts->seedAccount(row.account);
    // Built in seeding order, so the comparison also fixes the order of the list and that accounts
    // without an interval stay in it.
    expected.push_back({row.account.id, row.interval});
  }
  EXPECT_EQ(schedulable(), expected);

  // An unreadable profile gives no interval (and claims nothing).
  kit.log->failOn("accounts.loadProxyProfile(" + every600.id.text() + ")", std::runtime_error("locked"));
  // The armed failure hits one read, the one made for a. Its entry loses the interval but stays in
  // the list, hence the unchanged size.
  auto second = schedulable();
  EXPECT_EQ(second[0].effectiveRotationInterval, std::nullopt);
  EXPECT_EQ(second.size(), rows.size());

  kit.log->failOn("accounts.loadAccounts", std::runtime_error("locked"));
  EXPECT_TRUE(schedulable().empty());
}

TEST_F(ScheduleDriverTest, ATickRunsItsCallsInOrderAndNeverFails) {
  auto profile = clashProfile(Uuid::random(), "A");
  profile.rotationInterval = 600;
  kit.accounts->seedProfile(profile);
  const auto a = makeAccount("a@example.org", bindingTo(profile.id, "A"));
  const auto b = makeAccount("b@example.org", bindingTo(profile.id, "B"));
  const auto direct = makeAccount("c@example.org");
  for (const auto& account : {a, b, direct}) kit.accounts->seedAccount(account);
  // After the rotation only b's node is active: a's sync falls back to the cache and the direct account's fails on
  // the server, so only b's INBOX counts as reconciled.
  kit.log->failOn(call("sync.reconcileInbox", direct.id.text()), std::runtime_error("IMAP gone"));
  // Needed before the tick: an unwired outbox makes the drain do nothing, and the drain.wake entry
  // that splits the log below would be missing.
  coordinator->wireOutbox(kit.outbox, kit.drain);
  NotificationSpy spy;

  // What the scheduler does on one tick, the first account's rotation being due; then a rotation that cannot
  // happen (a direct account), which is logged and swallowed.
  kit.executor.run([&]() -> asio::awaitable<void> {
    // Read once, before the rotation, so the syncs go through the same entries although the active
    // node has moved from A to B by then.
    const auto list = co_await driver.schedulableAccounts();
    for (const auto& entry : list)
      if (entry.effectiveRotationInterval) co_await driver.rotateAccountNode(entry.id);
    co_await driver.drainOutbox();
    for (const auto& entry : list) co_await driver.syncInboxNow(entry.id);
    co_await driver.rotateAccountNode(direct.id);
  });

  // Up to the drain, the calls themselves; after it, each listed account's INBOX sync in the list's order, then the
  // rotation that could not happen.
  const auto calls = kit.log->calls();
  const auto drained = std::find(calls.begin(), calls.end(), call("drain.wake"));
  // Has to stop the test here, because the loops below step from this iterator, and drained + 1
  // past the end is undefined.
  ASSERT_NE(drained, calls.end());
  std::vector<std::string> names;
  for (auto entry = calls.begin(); entry != drained; ++entry)
    if (!entry->starts_with("client.watchInboxEvents"))  // the watch loop the rotation started, at its own pace
      names.push_back(entry->substr(0, entry->find('(')));
  // The order is what counts: watching stops before the new active node is stored, the session is
  // stopped before another is prepared, and the client connects once the session and its epoch are
  // there.
  const std::vector<std::string> rotation{"accounts.loadAccount",
                                          "accounts.loadAccount",
                                          "accounts.loadProxyProfile",
                                          "accounts.loadAccounts",
                                          "client.stopWatchingInboxEvents",
                                          "client.stopWatchingInboxEvents",
                                          "accounts.setProxyProfileActiveNode",
                                          "accounts.loadProxyProfile",
                                          "runtime.stopSession",
                                          "runtime.prepareSession",
                                          "runtime.runtimeEpoch",
                                          "client.connect",
                                          "sync.reconcileInbox",
                                          "runtime.stopSession",
                                          "client.disconnect"};
  // The listing comes first: one read of the accounts, then one profile read each for a and b. The
  // direct account has no profile to read.
  std::vector<std::string> expected{"accounts.loadAccounts", "accounts.loadProxyProfile", "accounts.loadProxyProfile"};
  expected.insert(expected.end(), rotation.begin(), rotation.end());
  EXPECT_EQ(names, expected);

  std::vector<std::string> afterDrain;
  for (auto entry = drained + 1; entry != calls.end(); ++entry)
    if (entry->starts_with("accounts.loadAccount(") || entry->starts_with("sync.reconcileInbox("))
      afterDrain.push_back(*entry);
  // a loads its account and goes no further, since its node is no longer active; b loads and
  // reconciles; the direct account does both and fails in the second. The last entry is the
  // refused rotation, which ends after loading the account.
  EXPECT_EQ(afterDrain,
            (std::vector<std::string>{
                call("accounts.loadAccount", a.id.text()), call("accounts.loadAccount", b.id.text()),
                call("sync.reconcileInbox", b.id.text()), call("accounts.loadAccount", direct.id.text()),
                call("sync.reconcileInbox", direct.id.text()), call("accounts.loadAccount", direct.id.text())}));

  // Two rotation notices, then the one reconciled INBOX; every sync's outcome is told besides, the failed one too.
  auto posts = spy.notifications();
  const auto outcomes =
      std::erase_if(posts, [](const Notification& n) { return n.name == didSyncMailboxNotification; });
  EXPECT_GE(outcomes, 2u);
  ASSERT_EQ(posts.size(), 3u);
  EXPECT_EQ(posts[2].name, didReconcileMailboxNotification);
  EXPECT_EQ(std::get<Uuid>(posts[2].userInfo->at(std::string(notification_keys::accountID))), b.id);
  EXPECT_EQ(std::get<std::string>(posts[2].userInfo->at(std::string(notification_keys::mailboxPath))), "INBOX");
}

TEST_F(ScheduleDriverTest, DrainBeforeTheOutboxIsWiredDoesNothing) {
  kit.executor.run([&]() -> asio::awaitable<void> { co_await driver.drainOutbox(); });
  EXPECT_TRUE(kit.log->calls().empty());
}

// A rotation error without a text gives its bare case name, rotationFailed adds its text in
// quotes, and another exception gives its own message.
TEST(RotationSkippedReason, PlainFormOfRotationErrorsElseTheDescription) {
  const std::vector<std::pair<std::exception_ptr, std::string>> rows{
      {std::make_exception_ptr(NodeRotationError::noRotatablePool()), "noRotatablePool"},
      {std::make_exception_ptr(NodeRotationError::rollbackFailed()), "rollbackFailed"},
      {std::make_exception_ptr(NodeRotationError::rotationFailed("IMAP gone")), "rotationFailed(\"IMAP gone\")"},
      {std::make_exception_ptr(std::runtime_error("store locked")), "store locked"},
  };
  for (const auto& [error, text] : rows) EXPECT_EQ(CoordinatorScheduleDriver::rotationSkippedReason(error), text);
}

}  // namespace
}  // namespace tolvanic
