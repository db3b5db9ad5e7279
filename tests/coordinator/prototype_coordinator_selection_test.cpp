// Selecting an account in the main window against the shared call log: it syncs the account's INBOX and never
// changes another account's route or the profile's active node, an account held back by the active node is told
// why, and every other outcome still reaches the window as a refresh result.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "coordinator_faces/connect_failure_texts.h"
#include "coordinator/prototype_coordinator.h"
#include "coordinator/node_rotation_pool.h"
#include "coordinator/support/call_expectations.h"
#include "coordinator/support/coordinator_test_kit.h"
#include "coordinator/support/notification_spy.h"
#include "coordinator/support/sample_accounts.h"
#include "coordinator_faces/coordinator_notification_names.h"
#include "domain/mail_workspace_errors.h"
#include "diagnostics/tolvanic_logger.h"
#include "support/log_capture.h"

namespace tolvanic {
namespace {

MessageSummary storedInboxMessage(const Uuid& accountID) {
  MessageSummary message;
  message.key = MessageKey(MailboxKey(accountID, MailboxNamespaceKind::personal, "INBOX"), 7, 1);
  message.subject = "stored";
  return message;
}

MailWorkspaceRefreshStatus fallback(DeferredLocalizedText reason) {
  return MailWorkspaceRefreshStatus::cacheFallback(std::move(reason));
}

// A Clash profile whose active node is A with its accounts in store order: a on A, b on B, c without node, d on B;
// m is bound to a manual profile, e to a profile that is gone, and f is direct. Every account has a stored INBOX.
struct SelectionTest : ::testing::Test, ProfileAccounts {
  CoordinatorTestKit kit;
  std::shared_ptr<PrototypeCoordinator> coordinator = kit.makeCoordinator();
  Uuid manualID = Uuid::random();
  MailAccount m = makeAccount("m@example.org", bindingTo(manualID, std::nullopt));

  SelectionTest() {
    kit.accounts->seedProfile(clashProfile(profileID, "A"));
    kit.accounts->seedProfile(manualProfile(manualID, "socks"));
    for (const auto& account : {a, b, c, d, e, f, m}) {
      kit.accounts->seedAccount(account);
      kit.messages->seedMessages(account.id, "INBOX", {storedInboxMessage(account.id)});
    }
  }

  MailWorkspaceRefreshResult select(const Uuid& accountID, const CancellationToken& cancellation = {}) {
    return kit.executor.run([&]() -> asio::awaitable<MailWorkspaceRefreshResult> {
      co_return co_await coordinator->activateAccountSelection(accountID, cancellation);
    });
  }

  PrototypeCoordinator::StateSummary state() {
    return kit.executor.run([&]() -> asio::awaitable<PrototypeCoordinator::StateSummary> {
      co_return co_await coordinator->stateSummary();
    });
  }

  std::optional<std::string> activeNode() { return kit.accounts->storedProfile(profileID)->activeNodeName; }
  std::vector<MessageSummary> stored(const MailAccount& account) { return {storedInboxMessage(account.id)}; }
};

TEST_F(SelectionTest, WithNothingToSwitchTheAnswerIsTheInboxSync) {
  struct Case {
    std::string name;
    std::function<const MailAccount&(SelectionTest&)> arrange;
    bool gated;
  };
  const std::vector<Case> cases{
      {"direct account", [](SelectionTest& t) -> const MailAccount& { return t.f; }, false},
      {"node already active", [](SelectionTest& t) -> const MailAccount& { return t.a; }, true},
      {"manual profile", [](SelectionTest& t) -> const MailAccount& { return t.m; }, true},
      {"profile without active node",
       [](SelectionTest& t) -> const MailAccount& {
         t.kit.accounts->seedProfile(clashProfile(t.profileID, std::nullopt));
         return t.b;
       },
       true},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    coordinator = kit.makeCoordinator();
    const auto& account = testCase.arrange(*this);
    const auto activeBefore = activeNode();
    kit.log->clear();
    NotificationSpy spy;

    const auto result = select(account.id);
    EXPECT_EQ(result, (MailWorkspaceRefreshResult{stored(account), MailWorkspaceRefreshStatus::synced()}));
    EXPECT_EQ(kit.log->callsNamed("sync.reconcileInbox"),
              std::vector<std::string>{call("sync.reconcileInbox", account.id.text())});
    EXPECT_EQ(kit.log->count("accounts.setProxyProfileActiveNode"), 0u);
    EXPECT_EQ(kit.log->count("accounts.loadAccounts"), 0u);
    EXPECT_EQ(activeNode(), activeBefore);
    for (const auto& posted : spy.names()) EXPECT_NE(posted, accountDidRotateNotification);
    EXPECT_EQ(state().gatedProfileIDs.empty(), !testCase.gated);
  }
}

// Looking at an account on another node than the active one changes nothing: the active node stays, no account is
// stopped, disconnected or re-synchronised, and the answer says which node holds the account back.
TEST_F(SelectionTest, AnAccountOffTheActiveNodeIsToldWhyAndNothingSwitches) {
  struct Case {
    std::string name;
    std::function<const MailAccount&(SelectionTest&)> account;
    DeferredLocalizedText reason;
  };
  const std::vector<Case> cases{
      {"on another node", [](SelectionTest& t) -> const MailAccount& { return t.d; }, nodeNotActiveReason("B", "A")},
      {"without a node", [](SelectionTest& t) -> const MailAccount& { return t.c; },
       nodeNotActiveReason(std::nullopt, "A")},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    const auto& account = testCase.account(*this);
    kit.log->clear();
    NotificationSpy spy;

    const auto result = select(account.id);
    EXPECT_EQ(result, (MailWorkspaceRefreshResult{stored(account), fallback(testCase.reason)}));
    expectCalls(kit.log->calls(),
                {call("accounts.loadAccount", account.id.text()), call("accounts.loadAccount", account.id.text()),
                 call("accounts.loadProxyProfile", profileID.text()),
                 call("accounts.loadProxyProfile", profileID.text()),  // the sync's node gate
                 call("messages.loadMailboxMessages", account.id.text() + ",INBOX")});
    EXPECT_EQ(activeNode(), "A");
    EXPECT_TRUE(state().watchedAccountIDs.empty());
    for (const auto& posted : spy.names()) EXPECT_NE(posted, accountDidRotateNotification);
  }
}

// Two accounts on two nodes of one profile, each connected: selecting either one, again and again, keeps the other's
// route and session up and the stored active node as it was.
TEST_F(SelectionTest, SelectingEitherOfTwoAccountsKeepsTheOthersRoute) {
  // With an active node first: b has never connected when it is looked at.
  for (const auto& active : {std::optional<std::string>("A"), std::optional<std::string>()}) {
    SCOPED_TRACE(active.value_or("no active node"));
    kit.accounts->seedProfile(clashProfile(profileID, active));
    coordinator = kit.makeCoordinator();
    for (const auto& account : {a, b}) {
      if (active && !isOnNode(account, active)) continue;
      EXPECT_EQ(select(account.id).status, MailWorkspaceRefreshStatus::synced()) << account.emailAddress;
    }
    const auto connected = [&](const MailAccount& account) {
      return kit.runtime->hasSession(account.id) && kit.client->session(account.id).has_value();
    };
    const bool bothConnect = !active;
    for (const auto* selected : {&b, &a, &b, &a}) {
      SCOPED_TRACE(selected->emailAddress);
      kit.log->clear();
      const auto result = select(selected->id);
      EXPECT_EQ(result.status, isOnNode(*selected, active) || bothConnect ? MailWorkspaceRefreshStatus::synced()
                                                                          : fallback(nodeNotActiveReason("B", "A")));
      EXPECT_TRUE(connected(a)) << "a's route was stopped";
      EXPECT_EQ(connected(b), bothConnect);
      EXPECT_EQ(activeNode(), active);
      EXPECT_EQ(kit.log->count("accounts.setProxyProfileActiveNode"), 0u);
      EXPECT_EQ(kit.log->count("runtime.stopSession"), 0u);
      EXPECT_EQ(kit.log->count("client.disconnect"), 0u);
    }
    kit.executor.run([&]() -> asio::awaitable<void> { co_await coordinator->stopAllInboxWatches(); });
  }
}

TEST_F(SelectionTest, AStoredInboxThatCannotBeReadIsNoFailure) {
  kit.log->failOn("messages.loadMailboxMessages", std::runtime_error("locked"));
  EXPECT_EQ(select(b.id), (MailWorkspaceRefreshResult{{}, fallback(nodeNotActiveReason("B", "A"))}));
  EXPECT_EQ(activeNode(), "A");
}

// Every way the selection can fail comes back as a refresh result; only the real failures are logged.
TEST_F(SelectionTest, FailuresBecomeACacheFallback) {
  struct Case {
    std::string name;
    std::function<Uuid(SelectionTest&)> arrange;
    MailWorkspaceRefreshStatus status;
    bool storedMessages;
    bool logged;
  };
  const std::vector<Case> cases{
      {"account missing", [](SelectionTest&) { return Uuid::random(); },
       fallback(DeferredLocalizedText::localized("account missing")), false, false},
      {"account unreadable",
       [](SelectionTest& t) {
         t.kit.log->failOn("accounts.loadAccount", std::runtime_error("store locked"));
         return t.b.id;
       },
       fallback(DeferredLocalizedText::verbatim("store locked")), true, true},
      {"profile gone", [](SelectionTest& t) { return t.e.id; },
       fallback(DeferredLocalizedText::verbatim(MailWorkspaceAccountActivationUnavailableError().what())), true, true},
      {"unbound by the time the gate is held",
       [](SelectionTest& t) {
         auto unbound = t.b;
         unbound.proxyBinding.reset();
         // The second read, made under the gate, finds the binding gone.
         t.kit.log->onCall(
             "accounts.loadAccount", [&t, unbound] { t.kit.accounts->seedAccount(unbound); }, 2);
         return t.b.id;
       },
       fallback(DeferredLocalizedText::verbatim(MailWorkspaceAccountActivationUnavailableError().what())), true, true},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    for (const auto& account : {a, b, c, d}) kit.accounts->seedAccount(account);  // as an earlier case may have left it
    const Uuid accountID = testCase.arrange(*this);
    NotificationSpy spy;
    LogCapture logs;
    const auto result = select(accountID);
    EXPECT_EQ(result.status, testCase.status);
    EXPECT_EQ(result.messages.size(), testCase.storedMessages ? 1u : 0u);
    const auto lines = logs.linesStartingWith("app error: account selection activation failed");
    if (testCase.logged) {
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_NE(lines[0].find("account=" + TolvanicLogger::hashedAccountID(accountID) + " error="), std::string::npos);
      EXPECT_EQ(lines[0].find(accountID.text()), std::string::npos) << "account id in the clear";
    } else {
      EXPECT_TRUE(lines.empty());
    }
    EXPECT_TRUE(spy.names().empty());
    EXPECT_EQ(activeNode(), "A");
    kit.log->clearFailures();
  }
}

TEST_F(SelectionTest, ACancelledSelectionGivesTheGateBackAndLogsNothing) {
  CancellationSource cancel;
  cancel.cancel();
  LogCapture logs;
  EXPECT_EQ(select(d.id, cancel.token()),
            (MailWorkspaceRefreshResult{{}, fallback(DeferredLocalizedText::localized("cancelled"))}));
  EXPECT_EQ(kit.log->calls(), std::vector<std::string>{call("accounts.loadAccount", d.id.text())});
  EXPECT_TRUE(logs.lines().empty());

  EXPECT_EQ(select(a.id).status, MailWorkspaceRefreshStatus::synced());  // the gate was given back
  EXPECT_EQ(activeNode(), "A");
}

}  // namespace
}  // namespace tolvanic
