// Selecting an account in the main window against the shared call log: when its node becomes the active one and
// with what order of work, and how every other outcome still reaches the window as a refresh result.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "coordinator_faces/node_rotation_error.h"
#include "coordinator/prototype_coordinator.h"
#include "coordinator/support/call_expectations.h"
#include "coordinator/support/coordinator_test_kit.h"
#include "coordinator/support/node_switch_calls.h"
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

TEST_F(SelectionTest, AnotherNodeBecomesActiveWithTheSelectedAccountFirst) {
  NotificationSpy spy;
  const auto result = select(d.id);
  EXPECT_EQ(result, (MailWorkspaceRefreshResult{stored(d), MailWorkspaceRefreshStatus::synced()}));

  std::vector<std::string> expected{call("accounts.loadAccount", d.id.text()),
                                    call("accounts.loadAccount", d.id.text()),
                                    call("accounts.loadProxyProfile", profileID.text()), call("accounts.loadAccounts")};
  append(expected, stopWatchCalls({&a, &b, &c, &d}));
  expected.push_back(call("accounts.setProxyProfileActiveNode", profileID.text() + ",B"));
  append(expected, resyncCalls(d, profileID, "B"));  // the selected account before b, though b comes first
  append(expected, resyncCalls(b, profileID, "B"));
  append(expected, stopCalls(a));
  append(expected, stopCalls(c));
  expected.push_back(call("messages.loadMailboxMessages", d.id.text() + ",INBOX"));
  expectCalls(kit.log->calls(), expected);

  EXPECT_EQ(activeNode(), "B");
  EXPECT_EQ(state().watchedAccountIDs, (std::set<Uuid>{b.id, d.id}));
  std::vector<Uuid> rotated;
  for (const auto& posted : spy.notifications())
    if (posted.name == accountDidRotateNotification)
      rotated.push_back(std::get<Uuid>(posted.userInfo->at(std::string(notification_keys::accountID))));
  EXPECT_EQ(rotated, (std::vector<Uuid>{a.id, b.id, c.id, d.id}));
}

TEST_F(SelectionTest, AnAccountWithoutNodeClearsTheActiveNode) {
  const auto result = select(c.id);
  EXPECT_EQ(result.status, MailWorkspaceRefreshStatus::synced());
  EXPECT_EQ(activeNode(), std::nullopt);
  EXPECT_EQ(kit.log->callsNamed("runtime.prepareSession"),
            std::vector<std::string>{call("runtime.prepareSession", c.id.text() + "," + profileID.text() + ",none")});
  EXPECT_EQ(kit.log->callsNamed("client.disconnect"),
            (std::vector<std::string>{call("client.disconnect", a.id.text()), call("client.disconnect", b.id.text()),
                                      call("client.disconnect", d.id.text())}));
  EXPECT_EQ(state().watchedAccountIDs, std::set<Uuid>{c.id});
}

TEST_F(SelectionTest, AStoredInboxThatCannotBeReadAfterASwitchIsNoFailure) {
  kit.log->failOn("messages.loadMailboxMessages", std::runtime_error("locked"));
  EXPECT_EQ(select(b.id), (MailWorkspaceRefreshResult{{}, MailWorkspaceRefreshStatus::synced()}));
  EXPECT_EQ(activeNode(), "B");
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
      {"switch rolled back",
       [](SelectionTest& t) {
         t.kit.log->failOn(call("sync.reconcileInbox", t.b.id.text()), std::runtime_error("IMAP gone"));
         return t.d.id;
       },
       fallback(DeferredLocalizedText::verbatim(NodeRotationError::rotationFailed("IMAP gone").what())), true, true},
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

  EXPECT_EQ(select(d.id).status, MailWorkspaceRefreshStatus::synced());  // the gate was given back
  EXPECT_EQ(activeNode(), "B");
}

}  // namespace
}  // namespace tolvanic
