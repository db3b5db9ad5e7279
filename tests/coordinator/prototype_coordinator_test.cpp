/*
 * Exercises a mail account coordinator against recording test doubles: the active-node rule,
 * direct mail endpoints, posted notifications, construction, forwarding to the store and runtime,
 * node latency, and use through narrower interfaces. The coordinator tests typically seed a
 * CoordinatorTestKit, build the coordinator from it, run coroutines to completion on the kit's
 * executor, and compare the outcome with the kit's call log. That log names calls as text, such as
 * "runtime.stopAllSessions()", and is compared as a whole, so one additional logged call fails a
 * test. Errors are planted in the same log under a call's name, before that call is made.
 */
#include "coordinator/prototype_coordinator.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "coordinator/coordinator_notifications.h"
#include "coordinator_faces/node_rotation_error.h"
#include "coordinator_faces/mailbox_account_recovery_error.h"
#include "coordinator_faces/prototype_coordinating.h"
#include "coordinator/support/coordinator_test_kit.h"
#include "coordinator/support/injected_errors.h"
#include "coordinator/support/notification_spy.h"
#include "coordinator/support/sample_accounts.h"

namespace tolvanic {
namespace {

// --- the active-node rule -------------------------------------------------------------------------------------

enum class StoredProfile { none, unreadable, manual, clash };

// One row of the rule's decision table. When bound is false the account gets no binding at all, so
// accountNode has no effect and the stored profile is never consulted.
struct ActiveNodeCase {
  std::string name;
  bool bound;
  StoredProfile stored;
  std::optional<std::string> activeNode;   // the profile's
  std::optional<std::string> accountNode;  // the account's
  bool expected;
};

// Runs the rule once per table row; the rows are listed in the instantiation below.
class ActiveNodeRule : public testing::TestWithParam<ActiveNodeCase> {};

// The rule reads the bound profile on every call (nothing cached) and only then; a store error lets the account
// through, as does a deleted profile, a manual profile or a profile without an active node.
TEST_P(ActiveNodeRule, DecidesFromTheBoundProfileReadEachTime) {
  const auto& c = GetParam();
  CoordinatorTestKit kit;
  const auto profileID = Uuid::random();
  // The binding carries the same profileID that the profile is seeded under, so the rule can find
  // it. An unbound account gets nullopt instead of a binding with empty fields.
  auto account =
      makeAccount("a@example.org", c.bound ? std::optional(bindingTo(profileID, c.accountNode)) : std::nullopt);
  // StoredProfile::none matches none of these branches, so a bound account then points at an ID
  // the store doesn't hold, which is how a deleted profile is played.
  if (c.stored == StoredProfile::clash) kit.accounts->seedProfile(clashProfile(profileID, c.activeNode));
  if (c.stored == StoredProfile::manual) kit.accounts->seedProfile(manualProfile(profileID, c.activeNode));
  // The error has to persist, because the rule is asked twice and both answers and both reads are
  // checked.
  if (c.stored == StoredProfile::unreadable)
    kit.log->failAlways("accounts.loadProxyProfile", std::runtime_error("database is locked"));
  auto coordinator = kit.makeCoordinator();

  // Asking twice within one coroutine on the same coordinator is what would expose a cached
  // profile: the second call would leave no read in the log.
  auto body = [&]() -> asio::awaitable<std::vector<bool>> {
    std::vector<bool> answers;
    answers.push_back(co_await coordinator->isAccountNodeActive(account));
    answers.push_back(co_await coordinator->isAccountNodeActive(account));
    co_return answers;
  };
  EXPECT_EQ(kit.executor.run(body), (std::vector<bool>{c.expected, c.expected}));

  // Two identical entries for a bound account, none for an unbound one. The failing read of the
  // unreadable case is expected in the log as well, and seeding must leave no entry there.
  const std::vector<std::string> reads(c.bound ? 2 : 0, "accounts.loadProxyProfile(" + profileID.text() + ")");
  EXPECT_EQ(kit.log->calls(), reads);
}

// An account is held back only when a clash profile has an active node that isn't exactly the
// account's. With active node "A", an account on "A" passes, while "B", "a" and no node at all
// fail. Without an active node even an account bound to "B" passes. The lambda turns each row's
// name into the test's suffix, so names must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, ActiveNodeRule,
    testing::Values(ActiveNodeCase{"direct", false, StoredProfile::none, std::nullopt, std::nullopt, true},
                    ActiveNodeCase{"profileDeleted", true, StoredProfile::none, std::nullopt, "A", true},
                    ActiveNodeCase{"profileUnreadable", true, StoredProfile::unreadable, std::nullopt, "A", true},
                    ActiveNodeCase{"manualOtherNode", true, StoredProfile::manual, "A", "B", true},
                    ActiveNodeCase{"manualNoNode", true, StoredProfile::manual, "A", std::nullopt, true},
                    ActiveNodeCase{"noActiveNodeBoundWithoutNode", true, StoredProfile::clash, std::nullopt,
                                   std::nullopt, true},
                    ActiveNodeCase{"noActiveNodeBoundToNode", true, StoredProfile::clash, std::nullopt, "B", true},
                    ActiveNodeCase{"onActiveNode", true, StoredProfile::clash, "A", "A", true},
                    ActiveNodeCase{"onOtherNode", true, StoredProfile::clash, "A", "B", false},
                    ActiveNodeCase{"nodeDiffersInCase", true, StoredProfile::clash, "A", "a", false},
                    ActiveNodeCase{"boundWithoutNode", true, StoredProfile::clash, "A", std::nullopt, false}),
    [](const testing::TestParamInfo<ActiveNodeCase>& info) { return info.param.name; });

// --- shared functions ----------------------------------------------------------------------------------------

// The direct route: each protocol dials its own server; the TLS name is that host; security plays no part.
TEST(PrototypeCoordinatorFunctions, DirectEndpointsIgnoreConnectionSecurity) {
  // The incoming server takes each security mode in turn while the expected endpoints stay the
  // same, so a mode that leaked into host, port or TLS name would show.
  for (auto security :
       {MailConnectionSecurity::implicitTLS, MailConnectionSecurity::startTLS, MailConnectionSecurity::plain}) {
    auto account = makeAccount("a@example.org");
    // Hosts and ports differ between incoming and outgoing, so swapping the two servers can't go
    // unnoticed.
    account.incoming = {"host-a.example.org", 993, security};
    account.outgoing = {"host-b.example.org", 465, MailConnectionSecurity::plain};
    // Host and port occur twice in each endpoint and agree on the direct route; the last field,
    // the TLS name, repeats the host.
    const MailTunnelEndpoints expected{
        {MailProtocol::imap,
         {MailProtocol::imap, "host-a.example.org", 993, "host-a.example.org", 993, "host-a.example.org"}},
        {MailProtocol::smtp,
         {MailProtocol::smtp, "host-b.example.org", 465, "host-b.example.org", 465, "host-b.example.org"}},
    };
    EXPECT_EQ(PrototypeCoordinator::mailTunnelEndpoints(account), expected);
  }
}

// Absent, empty and all-white-space input collapse to nullopt, so callers have one "no value" to
// handle. Otherwise only the ends are trimmed: "  node a  " keeps its inner space and gives "node
// a". The Unicode cases take more than one byte each in UTF-8, so trimming single ASCII characters
// wouldn't satisfy them.
TEST(PrototypeCoordinatorFunctions, TrimmedNonEmptyString) {
  const struct {
    std::optional<std::string> input;
    std::optional<std::string> expected;
  } cases[] = {
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {" \t\r\n ", std::nullopt},
      {"\u00A0\u2028\u2029\u0085", std::nullopt},  // no-break space, line and paragraph separators, next line
      {"  node a  ", "node a"},
      {"\u00A0\tnode\u2028", "node"},
      {"\u200Bnode", "\u200Bnode"},  // a zero-width space is not white space
  };
  // The failure message shows the input, with a marker for nullopt so that it can be told from the
  // empty string.
  for (const auto& c : cases) EXPECT_EQ(trimmedNonEmptyString(c.input), c.expected) << c.input.value_or("<absent>");
}

// --- notifications -------------------------------------------------------------------------------------------

// Each notification carries exactly its keys with their value types; the accounts-updated one carries no user info
// at all, which observers tell apart from an empty dictionary.
TEST(CoordinatorNotifications, NamesAndUserInfo) {
  // The spy is created ahead of the posts so that it is in place for the first one.
  NotificationSpy spy;
  const auto id = Uuid::random();
  postAccountDidRotate(id);
  // Here the notification center is passed in explicitly; the spy is expected to see this post in
  // sequence with the others, which name no center.
  postOutboxPendingCount(NotificationCenter::defaultCenter(), 4);
  postAccountDidDelete(id);
  postDidReconcileMailbox(id, "INBOX");
  postAccountsDidUpdate();

  // Comparing whole vectors checks order and number as well as content. The pending count must be
  // a 64-bit integer, although the call passes a plain 4. The accounts-updated name has no
  // "com.tolvanic." prefix, so it can't be built by the pattern of the others.
  const std::vector<Notification> expected{
      {"com.tolvanic.accountDidRotate", NotificationUserInfo{{"accountID", id}}},
      {"com.tolvanic.didUpdateOutbox", NotificationUserInfo{{"pendingCount", std::int64_t{4}}}},
      {"com.tolvanic.accountDidDelete", NotificationUserInfo{{"accountID", id}}},
      {"com.tolvanic.didReconcileMailbox",
       NotificationUserInfo{{"accountID", id}, {"mailboxPath", std::string("INBOX")}}},
      {"tolvanicDidUpdateAccounts", std::nullopt},
  };
  EXPECT_EQ(spy.notifications(), expected);
}

// --- construction and state ----------------------------------------------------------------------------------

TEST(PrototypeCoordinator, FreshlyBuiltHoldsNothingAndHasDoneNothing) {
  CoordinatorTestKit kit;
  // Created before the coordinator, so that a notification posted during construction would be
  // caught too.
  NotificationSpy spy;
  auto coordinator = kit.makeCoordinator();
  auto summary = kit.executor.run([&] { return coordinator->stateSummary(); });
  // A default-constructed summary stands for "holds nothing", so a new summary field needs a
  // default that is true of a fresh coordinator.
  EXPECT_EQ(summary, PrototypeCoordinator::StateSummary{});
  EXPECT_EQ(coordinator->outboxWiring().outbox(), nullptr);
  EXPECT_EQ(coordinator->outboxWiring().drain(), nullptr);
  EXPECT_TRUE(kit.log->calls().empty());
  EXPECT_TRUE(spy.notifications().empty());
}

// Wiring again is silently ignored instead of throwing or replacing, so code that already took the
// first outbox and drain keeps working with the installed pair.
TEST(PrototypeCoordinator, FirstOutboxInstallWinsAndLaterOnesChangeNothing) {
  CoordinatorTestKit kit;
  auto coordinator = kit.makeCoordinator();
  coordinator->wireOutbox(kit.outbox, kit.drain);
  // New objects of their own, since the checks below compare pointers; passing the kit's pair
  // again would prove nothing.
  coordinator->wireOutbox(std::make_shared<RecordingOutboxStore>(kit.log),
                          std::make_shared<RecordingOutboxDrain>(kit.log));
  EXPECT_EQ(coordinator->outboxWiring().outbox(), kit.outbox);
  EXPECT_EQ(coordinator->outboxWiring().drain(), kit.drain);
  EXPECT_TRUE(kit.executor.run([&] { return coordinator->stateSummary(); }).outboxInstalled);
}

// The client is the one collaborator passed as null while the others listed are set, so the
// exception can be put down to it. It comes out of create itself, before a coordinator exists that
// could fail later in use.
TEST(PrototypeCoordinator, RefusesToBuildWithoutARequiredCollaborator) {
  CoordinatorTestKit kit;
  PrototypeCoordinatorCollaborators collaborators{
      .accounts = kit.accounts,
      .credentials = kit.credentials,
      .runtime = kit.runtime,
      .client = nullptr,
      .sync = kit.sync,
      .messages = kit.messages,
      .newMailEventHandler = [](NewMailEvent) -> asio::awaitable<void> { co_return; },
      .now = kit.clock.nowFunction()};
  EXPECT_THROW(PrototypeCoordinator::create(kit.executor.executor(), collaborators), std::invalid_argument);
}

// --- forwarding operations -----------------------------------------------------------------------------------

class PrototypeCoordinatorForwarding : public testing::TestWithParam<TestExecutorKind> {};

TEST_P(PrototypeCoordinatorForwarding, AccountListsInStoreOrder) {
  CoordinatorTestKit kit(GetParam());
  auto coordinator = kit.makeCoordinator();
  // With an empty store, having no first account is an ordinary answer, not an error.
  EXPECT_EQ(kit.executor.run([&] { return coordinator->firstAccountID(); }), std::nullopt);
  EXPECT_TRUE(kit.executor.run([&] { return coordinator->loadAccounts(); }).empty());

  // Two addresses that differ only in letter case and surrounding spaces come back ordered by id.
  auto first = makeAccount("B@example.org");
  auto second = makeAccount("  b@example.org\n");
  // Fixed IDs make the tie-break predictable: the account seeded first gets the higher ID, so
  // insertion order would give the wrong result.
  first.id = *Uuid::parse("00000000-0000-0000-0000-000000000002");
  second.id = *Uuid::parse("00000000-0000-0000-0000-000000000001");
  auto other = makeAccount("a@example.org");
  for (const auto& account : {first, second, other}) kit.accounts->seedAccount(account);
  std::vector<Uuid> ids;
  for (const auto& account : kit.executor.run([&] { return coordinator->loadAccounts(); })) ids.push_back(account.id);
  EXPECT_EQ(ids, (std::vector<Uuid>{other.id, second.id, first.id}));
  // The first account must be the head of the list loadAccounts returns, so both follow the same
  // order.
  EXPECT_EQ(kit.executor.run([&] { return coordinator->firstAccountID(); }), other.id);
}

// Saving and deleting a profile touch only the store: no session, no notification.
TEST_P(PrototypeCoordinatorForwarding, ProfileChangesTouchOnlyTheStore) {
  CoordinatorTestKit kit(GetParam());
  NotificationSpy spy;
  auto coordinator = kit.makeCoordinator();
  auto profile = clashProfile(Uuid::random(), "A");
  // The profiles are loaded between save and delete, so the returned list shows that the save took
  // effect; the check on storedProfile afterwards covers the delete.
  auto body = [&]() -> asio::awaitable<std::vector<ProxyProfile>> {
    co_await coordinator->saveProxyProfile(profile);
    auto profiles = co_await coordinator->loadProxyProfiles();
    co_await coordinator->deleteProxyProfile(profile.id);
    co_await coordinator->stopAllProxySessions();
    co_return profiles;
  };
  EXPECT_EQ(kit.executor.run(body), (std::vector<ProxyProfile>{profile}));
  // Store and runtime share one log, so this also fixes the order across them. The single runtime
  // entry belongs to the explicit stopAllProxySessions call; a session stopped by the save or
  // delete would add another.
  EXPECT_EQ(kit.log->calls(), (std::vector<std::string>{
                                  "accounts.saveProxyProfile(" + profile.id.text() + ")",
                                  "accounts.loadProxyProfiles()",
                                  "accounts.deleteProxyProfile(" + profile.id.text() + ")",
                                  "runtime.stopAllSessions()",
                              }));
  EXPECT_EQ(kit.accounts->storedProfile(profile.id), std::nullopt);
  EXPECT_TRUE(spy.notifications().empty());
}

// Store errors reach the caller unchanged.
TEST_P(PrototypeCoordinatorForwarding, StoreErrorsPassThroughUnchanged) {
  CoordinatorTestKit kit(GetParam());
  auto coordinator = kit.makeCoordinator();
  const auto existing = Uuid::random();
  // Planted on loadAccounts although firstAccountID is called, so the test relies on the
  // coordinator getting the first account by loading the list.
  kit.log->failOn("accounts.loadAccounts", AccountRepositoryError::duplicateAccount(existing));
  try {
    kit.executor.run([&] { return coordinator->firstAccountID(); });
    // Reached only if nothing was thrown; without it a swallowed error would let the test pass.
    FAIL() << "expected the store's error";
  } catch (const AccountRepositoryError& error) {
    // Comparing the value as well as the type shows that the ID inside the error survives the
    // trip.
    EXPECT_EQ(error, AccountRepositoryError::duplicateAccount(existing));
  }
}

// Each forwarding test runs once on a single thread and once on a thread pool, so its result may
// not depend on which thread resumes a coroutine.
INSTANTIATE_TEST_SUITE_P(Executors, PrototypeCoordinatorForwarding,
                         testing::Values(TestExecutorKind::singleThread, TestExecutorKind::threadPool),
                         [](const auto& info) { return testExecutorKindName(info.param); });

// --- node latency --------------------------------------------------------------------------------------------

TEST(PrototypeCoordinatorLatency, WithoutAServiceFailsBeforeTouchingAnything) {
  CoordinatorTestKit kit;
  // The coordinator can be built without a latency service; its absence surfaces only when a
  // measurement is asked for.
  auto coordinator = kit.makeCoordinator({.latencyService = false});
  try {
    kit.executor.run([&] { return coordinator->measureNodeLatency(clashProfile(Uuid::random(), "A"), "A"); });
    FAIL() << "expected latencyServiceUnavailable";
  } catch (const PrototypeCoordinator::LatencyError& error) {
    EXPECT_EQ(error, PrototypeCoordinator::LatencyError::latencyServiceUnavailable());
  }
  EXPECT_TRUE(kit.log->calls().empty());
}

TEST(PrototypeCoordinatorLatency, ForwardsTheResultAndTheServicesError) {
  CoordinatorTestKit kit;
  auto coordinator = kit.makeCoordinator();
  const auto profile = clashProfile(Uuid::random(), "A");
  // One target has no latency value, and the result must come back with that gap intact, not as
  // zero or with the entry dropped.
  NodePingResult measured{"A", {{PingTarget::baidu, 40}, {PingTarget::google, std::nullopt}, {PingTarget::github, 90}}};
  kit.latency->setResult(measured);
  EXPECT_EQ(kit.executor.run([&] { return coordinator->measureNodeLatency(profile, "A"); }), measured);

  // Planted only after the successful measurement, which goes through the same logged call and
  // would otherwise meet the error.
  kit.log->failOn("latency.measureNodeLatency", LatencyProbeError::nodeNotFoundInPool("Z"));
  try {
    kit.executor.run([&] { return coordinator->measureNodeLatency(profile, "Z"); });
    FAIL() << "expected the service's error";
  } catch (const LatencyProbeError& error) {
    EXPECT_EQ(error, LatencyProbeError::nodeNotFoundInPool("Z"));
  }
}

// --- the windows' faces --------------------------------------------------------------------------------------

// Held the way the windows hold it, the coordinator answers with its own operations and passes their errors on.
TEST(PrototypeCoordinatorFaces, WindowsReachTheCoordinatorsOwnOperations) {
  CoordinatorTestKit kit;
  CoordinatorOptions options;
  // With this option the coordinator works on kit.plainAccounts, which is why the account is
  // seeded there and not in kit.accounts.
  options.removableAccountStore = false;
  auto coordinator = kit.makeCoordinator(options);
  // The interface pointer shares ownership of the coordinator, while the InboxLoading reference
  // below owns nothing and depends on that pointer staying alive.
  const std::shared_ptr<PrototypeCoordinating> windows = coordinator;
  InboxLoading& inbox = *windows;
  const auto direct = makeAccount("a@example.org");
  kit.plainAccounts->seedAccount(direct);

  EXPECT_EQ(kit.executor.run([&] { return windows->loadAccounts(); }), std::vector<MailAccount>{direct});
  EXPECT_EQ(kit.executor.run([&] { return inbox.firstAccountID(); }), direct.id);
  const auto missing = Uuid::random();
  // An unknown account doesn't make the refresh throw; the problem is reported in the status of a
  // normal result.
  EXPECT_EQ(kit.executor.run([&] { return inbox.refreshInboxWithStatus(missing); }).status,
            MailWorkspaceRefreshStatus::cacheFallback(DeferredLocalizedText::localized("account missing")));

  // The rotation's error reaches the windows (the scheduler's driver is what swallows it).
  auto rotate = [&]() -> asio::awaitable<void> { co_await windows->rotateAccountNode(direct.id); };
  // The seeded account has no proxy binding, so there is no pool to rotate in.
  EXPECT_EQ(errorAs<NodeRotationError>(kit.executor.failureOf(rotate)), NodeRotationError::noRotatablePool());

  // A store that cannot keep removed accounts: removing fails and touches nothing, the removed list is empty.
  kit.log->clear();
  auto remove = [&]() -> asio::awaitable<void> { co_await windows->removeAccount(direct.id); };
  EXPECT_EQ(errorAs<MailboxAccountRecoveryError>(kit.executor.failureOf(remove)),
            MailboxAccountRecoveryError::unavailable());
  EXPECT_TRUE(kit.log->calls().empty());
  // Reading the removed list degrades to an empty result where removing throws, so a window can
  // show the list without handling an error.
  EXPECT_TRUE(kit.executor.run([&] { return windows->loadRemovedAccounts(); }).empty());
}

}  // namespace
}  // namespace tolvanic
