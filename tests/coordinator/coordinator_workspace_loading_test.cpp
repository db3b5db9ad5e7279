/*
 * Tests the operations a mail workspace runs through the coordinator: refreshing one mailbox or
 * all accounts, selecting an account, and loads and a deletion under a cancelled token. Each test
 * builds its own fixture, seeds the fakes, runs operations on the kit's executor, and then reads
 * the result next to the shared call log. The log tells whether a server sync or a store read took
 * place, which the result alone does not. For a cancel during a refresh, syncs are held on an
 * event so that the cancel meets them in progress.
 */
#include "coordinator/coordinator_workspace_loading.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "async/async_event.h"
#include "coordinator_faces/connect_failure_texts.h"
#include "coordinator/support/call_expectations.h"
#include "coordinator/support/coordinator_test_kit.h"
#include "coordinator/support/sample_accounts.h"
#include "support/log_capture.h"

namespace tolvanic {
namespace {

using Status = MailWorkspaceRefreshStatus;

// Equal arguments give an equal summary, so a test can build a message again to compare it with
// the stored one. Account and uid tell messages apart; the rest of the key is fixed.
MessageSummary inboxMessage(const Uuid& accountID, std::uint32_t uid) {
  MessageSummary message;
  message.key = MessageKey(MailboxKey(accountID, MailboxNamespaceKind::personal, "INBOX"), 7, uid);
  message.subject = "message " + std::to_string(uid);
  return message;
}

struct WorkspaceFixture {
  CoordinatorTestKit kit;
  std::shared_ptr<PrototypeCoordinator> coordinator = kit.makeCoordinator();
  CoordinatorWorkspaceLoading workspace{coordinator};

  // Counts entries by their beginning, so a name with an account id, as in sync.reconcileInbox(
  // plus the id, matches whatever arguments follow.
  std::size_t callsStartingWith(const std::string& prefix) const {
    const auto calls = kit.log->calls();
    return std::count_if(calls.begin(), calls.end(), [&](const std::string& c) { return c.starts_with(prefix); });
  }
};

// The workspace's refreshes reach the coordinator's own mailbox sync: one mailbox, and every account's INBOX.
TEST(CoordinatorWorkspaceLoading, RefreshesRunTheCoordinatorsSync) {
  WorkspaceFixture f;
  auto alice = makeAccount("alice@example.org");
  auto bob = makeAccount("bob@example.org");
  f.kit.accounts->seedAccount(alice);
  f.kit.accounts->seedAccount(bob);
  f.kit.messages->seedMessages(alice.id, "INBOX", {inboxMessage(alice.id, 1)});

  // Spelled Inbox while the messages were seeded under INBOX: both must name the same mailbox for
  // the result below.
  const auto target = MailboxTarget::physical(MailboxKey(alice.id, MailboxNamespaceKind::personal, "Inbox"));
  const auto one = f.kit.executor.run([&] { return f.workspace.refreshPhysicalMailbox(target, CancellationToken()); });
  EXPECT_EQ(one.status, Status::synced());
  EXPECT_EQ(one.messages, std::vector<MessageSummary>{inboxMessage(alice.id, 1)});
  EXPECT_EQ(f.callsStartingWith("sync.reconcileInbox(" + alice.id.text()), 1u);

  EXPECT_EQ(f.callsStartingWith("messages.loadMailboxMessages(" + alice.id.text()), 1u);

  // The aggregate keeps each account's status alone: no account's cached mailbox is read for it.
  for (const auto role : {AggregatableMailboxRole::inbox, AggregatableMailboxRole::sent}) {
    // Drops the entries of the refresh above and of the previous role, so the zero count below
    // covers this aggregate alone.
    f.kit.log->clear();
    const auto all = f.kit.executor.run([&] { return f.workspace.refreshAllAccounts(role, CancellationToken()); });
    if (role == AggregatableMailboxRole::inbox) {
      EXPECT_EQ(all.succeededAccountIDs, (std::vector<Uuid>{alice.id, bob.id}));
    }
    // For the sent role the test leaves open how each account ends; the three lists just have to
    // hold two entries between them.
    EXPECT_EQ(all.succeededAccountIDs.size() + all.cacheFallbackRecords.size() + all.failureRecords.size(), 2u)
        << rawText(role);
    EXPECT_EQ(f.callsStartingWith("messages.loadMailboxMessages("), 0u) << rawText(role);
  }
}

// Cancelling a refresh stops the syncs it started rather than waiting for servers that do not answer: every account
// of an all-accounts refresh under way is listed as cancelled, and a one-mailbox refresh ends without a sync.
TEST(CoordinatorWorkspaceLoading, CancellingARefreshStopsTheSyncsItStarted) {
  WorkspaceFixture f;
  auto alice = makeAccount("alice@example.org");
  auto bob = makeAccount("bob@example.org");
  f.kit.accounts->seedAccount(alice);
  f.kit.accounts->seedAccount(bob);
  // The syncs wait on this event. It is set only near the end of the test, so before that a cancel
  // is what can end them.
  auto never = std::make_shared<AsyncEvent>();
  f.kit.sync->holdSyncsUntil(never);
  // Polls for at most 1000 times 10 ms, about 10 seconds, then wants the exact number. The log is
  // not cleared in between, so the count runs on: two for the aggregate, three once the single
  // mailbox syncs.
  auto waitForSyncs = [&](std::size_t count) {
    for (int i = 0; i < 1000 && f.callsStartingWith("sync.reconcileInbox(") < count; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(f.callsStartingWith("sync.reconcileInbox("), count);
  };

  CancellationSource all;
  auto aggregate = f.kit.executor.start(
      [&, token = all.token()] { return f.workspace.refreshAllAccounts(AggregatableMailboxRole::inbox, token); });
  waitForSyncs(2);
  all.cancel();
  // The bounded wait turns a refresh that ignores the cancel into a failed check and not a hang.
  const bool allEnded = aggregate.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  EXPECT_TRUE(allEnded) << "the syncs went on after the refresh was cancelled";

  CancellationSource one;
  const auto target = MailboxTarget::physical(MailboxKey(alice.id, MailboxNamespaceKind::personal, "INBOX"));
  auto physical =
      f.kit.executor.start([&, token = one.token()] { return f.workspace.refreshPhysicalMailbox(target, token); });
  waitForSyncs(3);
  one.cancel();
  const bool oneEnded = physical.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  EXPECT_TRUE(oneEnded) << "the sync went on after the refresh was cancelled";

  // Lets a sync that is still waiting finish, so both get calls return even when a check above has
  // failed.
  never->set();
  const auto result = aggregate.get();
  // A refresh that ended only after the event was set may have synced, so its lists say nothing
  // about the cancel.
  if (allEnded) {
    std::set<Uuid> cancelled(result.cancelledAccountIDs.begin(), result.cancelledAccountIDs.end());
    EXPECT_EQ(cancelled, (std::set<Uuid>{alice.id, bob.id}));
    EXPECT_TRUE(result.succeededAccountIDs.empty());
  }
  const auto refreshed = physical.get();
  if (oneEnded) {
    EXPECT_NE(refreshed.status, Status::synced());
  }
}

// A token cancelled before the call ends the operations that may fail without touching anything.
TEST(CoordinatorWorkspaceLoading, CancelledTokenStopsFailingOperationsBeforeTheyStart) {
  WorkspaceFixture f;
  auto account = makeAccount("alice@example.org");
  f.kit.accounts->seedAccount(account);
  CancellationSource source;
  source.cancel();
  const auto token = source.token();
  const auto key = inboxMessage(account.id, 1).key;
  const MessageQuery query(MessageFilter::none, MessageSort::newestFirst, std::nullopt, 50);
  // Setup may have logged calls; from here on an empty log means that no operation reached a
  // logging fake.
  f.kit.log->clear();

  EXPECT_THROW(f.kit.executor.run([&] { return f.workspace.loadAccounts(token); }), CancellationError);
  EXPECT_THROW(f.kit.executor.run([&] { return f.workspace.lookUpPublicIPAddress(account.id, token); }),
               CancellationError);
  EXPECT_THROW(f.kit.executor.run([&] { return f.workspace.queryMessages(query, token); }), CancellationError);
  EXPECT_THROW(f.kit.executor.run([&] { return f.workspace.loadMessageItem(key, token); }), CancellationError);
  EXPECT_THROW(f.kit.executor.run([&] { return f.workspace.loadConversation(inboxMessage(account.id, 1), token); }),
               CancellationError);
  EXPECT_THROW(f.kit.executor.run([&] { return f.workspace.deleteAccount(account.id, token); }), CancellationError);
  EXPECT_TRUE(f.kit.log->calls().empty());
  // Comes after the log check, because this read adds an entry itself. It shows that the cancelled
  // deletion left the account in place.
  EXPECT_EQ(f.kit.executor.run([&] { return f.kit.accounts->loadAccount(account.id); }), account);
}

// --- account selection ---------------------------------------------------------------------------------------

enum class Bound { missing, direct, manual, onActiveNode, onOtherNode, unreadable, cancelled };

struct SelectionCase {
  std::string name;
  Bound bound;
  std::string status;          // "synced", or the fallback's reason key
  bool syncsInbox;             // an INBOX sync reached the server
  std::size_t storedMessages;  // messages in the result
  std::vector<std::string> reasonArguments = {};
};

class AccountSelection : public testing::TestWithParam<SelectionCase> {};

// Selecting an account: a direct or already active one syncs its INBOX; one on another node than its profile's
// active node comes back with its stored INBOX and why, and switches nothing; a missing account, a cancellation or a
// failure comes back as a cache fallback and never as an error.
TEST_P(AccountSelection, SyncsAndNeverFails) {
  const auto& c = GetParam();
  WorkspaceFixture f;
  const auto profileID = Uuid::random();
  // Also true for the unreadable and cancelled cases: they are set up like the already active one,
  // so the armed failure or the cancel alone makes the difference.
  const bool bound = c.bound != Bound::direct && c.bound != Bound::missing;
  auto account = makeAccount(
      "alice@example.org",
      bound ? std::optional(bindingTo(profileID, c.bound == Bound::onOtherNode ? "B" : "A")) : std::nullopt);
  if (c.bound != Bound::missing) f.kit.accounts->seedAccount(account);
  // The manual profile is made with B while its account is bound to A, and the table still expects
  // a sync: the two need not match there.
  f.kit.accounts->seedProfile(c.bound == Bound::manual ? manualProfile(profileID, "B") : clashProfile(profileID, "A"));
  f.kit.messages->seedMessages(account.id, "INBOX", {inboxMessage(account.id, 1), inboxMessage(account.id, 2)});
  if (c.bound == Bound::unreadable) f.kit.log->failAlways("accounts.loadAccount", std::runtime_error("disk I/O error"));
  CancellationSource source;
  if (c.bound == Bound::cancelled) source.cancel();
  const auto token = source.token();
  LogCapture logs;

  const auto result = f.kit.executor.run([&] { return f.workspace.activateAccountSelection(account.id, token); });

  if (c.status == "synced") {
    EXPECT_EQ(result.status, Status::synced());
  } else if (c.bound == Bound::unreadable) {
    // An unexpected error is shown as its own text and logged once with the hashed account id; the
    // expected fallbacks below use a localisation key and log nothing.
    EXPECT_EQ(result.status, Status::cacheFallback(DeferredLocalizedText::verbatim(c.status)));
    EXPECT_EQ(logs.linesStartingWith("app error: account selection activation failed account=" +
                                     TolvanicLogger::hashedAccountID(account.id) + " error=disk I/O error")
                  .size(),
              1u);
  } else {
    EXPECT_EQ(result.status, Status::cacheFallback(DeferredLocalizedText::localized(c.status, c.reasonArguments)));
    EXPECT_TRUE(logs.lines().empty());
  }
  // The unreadable case still expects both stored messages, so they are read without the account;
  // the missing and cancelled cases expect none although two were seeded.
  EXPECT_EQ(result.messages.size(), c.storedMessages);
  EXPECT_EQ(f.callsStartingWith("sync.reconcileInbox(" + account.id.text()) > 0, c.syncsInbox);
  // Looking at an account never moves its profile's active node.
  EXPECT_TRUE(f.kit.log->callsNamed("accounts.setProxyProfileActiveNode").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AccountSelection,
    testing::Values(SelectionCase{"missing", Bound::missing, "account missing", false, 0},
                    SelectionCase{"direct", Bound::direct, "synced", true, 2},
                    SelectionCase{"manualProfile", Bound::manual, "synced", true, 2},
                    SelectionCase{"alreadyActive", Bound::onActiveNode, "synced", true, 2},
                    SelectionCase{
                        "otherNode", Bound::onOtherNode, std::string(nodeNotActiveReasonKey), false, 2, {"B", "A"}},
                    SelectionCase{"unreadable", Bound::unreadable, "disk I/O error", false, 2},
                    SelectionCase{"cancelled", Bound::cancelled, "cancelled", false, 0}),
    [](const testing::TestParamInfo<SelectionCase>& info) { return info.param.name; });

}  // namespace
}  // namespace tolvanic
