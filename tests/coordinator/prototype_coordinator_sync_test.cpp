// The mailbox sync path against the shared fakes: how each refusal and failure is answered, which route work runs
// and is undone, when new mail is handed on, and the Sent and by-id variants.

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "coordinator/prototype_coordinator.h"
#include "coordinator/support/coordinator_test_kit.h"
#include "coordinator/support/notification_spy.h"
#include "coordinator/support/sample_accounts.h"
#include "coordinator/support/status_text.h"
#include "coordinator_faces/mailbox_sync_notice.h"
#include "diagnostics/tolvanic_logger.h"
#include "mailengine/account_sync_coordinator.h"
#include "mailengine/mail_engine_error.h"
#include "proxy/proxy_runtime_manager.h"

namespace tolvanic {
namespace {

// Runs the coordinator's sync entry points against recording fakes and compares the answer, the
// recorded calls and the set of watched accounts. A test arms a failure with failOn or an
// interleaving with onCall, runs the coroutine to its end on the kit's executor, and then checks
// the log, whose entries have the form name(arguments) built here. Two parameter tables hold the
// INBOX and Sent outcomes, and each row gets its own fixture. Tests that loop over cases share one
// fixture unless they build a fresh kit, so there the state left by one case matters to the next.
// An armed failure fires once and must be armed again for another call.
std::string call(const std::string& name, const std::string& arguments = {}) { return name + "(" + arguments + ")"; }

// The uid goes into both key and subject, so expectations can identify a message by uid alone.
// Messages are unread by default, which makes them count as new mail unless the caller says
// otherwise.
MessageSummary summary(const Uuid& accountID, const std::string& path, std::uint32_t uid, bool read = false) {
  MessageSummary message;
  message.key = MessageKey(MailboxKey(accountID, MailboxNamespaceKind::personal, path), 7, uid);
  message.subject = "message " + std::to_string(uid);
  message.isRead = read;
  return message;
}

// Nests the text two levels deep, as an engine error that carries its cause. The status shows the
// inner text: remote("BYE") is answered as "remote sync failed: %@ [BYE]".
std::exception_ptr remote(const std::string& text) {
  return std::make_exception_ptr(AccountSyncError::remoteFailure(std::make_exception_ptr(std::runtime_error(text))));
}

// Standard error while it lives, for the log lines (the test machine has no journal; where one is, lines are not
// checked).
class StandardErrorCapture {
 public:
  // GoogleTest allows one stderr capture at a time, so a second instance must not be created while
  // this one is still capturing.
  StandardErrorCapture() : active_(TolvanicLogger::app().destination() == LogDestination::standardError) {
    if (active_) ::testing::internal::CaptureStderr();
  }
  // Ends the capture when a test leaves early; after an explicit text() call this does nothing.
  ~StandardErrorCapture() { text(); }
  // The first call ends the capture and keeps the text, and later calls return the same text.
  // Clearing active_ is what prevents a second GetCapturedStderr without a running capture.
  std::optional<std::string> text() {
    if (active_) {
      captured_ = ::testing::internal::GetCapturedStderr();
      active_ = false;
    }
    return captured_;
  }

 private:
  bool active_;
  // Empty optional means that stderr was not captured, whereas an empty string means that it was
  // captured and nothing was written. Callers skip their log checks only in the first case.
  std::optional<std::string> captured_;
};

// Holds one account without a proxy and one bound to node A, which is also its profile's active
// node, so by default both get past the node gate. Tests that need a refusal change the profile or
// the account.
struct SyncPathTest : ::testing::Test {
  CoordinatorTestKit kit;
  std::shared_ptr<PrototypeCoordinator> coordinator = kit.makeCoordinator();
  Uuid profileID = Uuid::random();
  MailAccount direct = makeAccount("direct@example.org");
  // Uses profileID in its initialiser, so it must stay declared after it.
  MailAccount bound = makeAccount("bound@example.org", bindingTo(profileID, "A"));

  SyncPathTest() {
    kit.accounts->seedProfile(clashProfile(profileID, "A"));
    for (const auto& account : {direct, bound}) {
      kit.accounts->seedAccount(account);
      // One message per mailbox, with uid 1 in INBOX and uid 2 in Archive: a count of one shows
      // that the store was read, and the uid shows which mailbox it came from.
      kit.messages->seedMessages(account.id, "INBOX", {summary(account.id, "INBOX", 1)});
      kit.messages->seedMessages(account.id, "Archive", {summary(account.id, "Archive", 2)});
    }
  }

  // With named false the path is synced as the INBOX, through reconcileInbox and with a watch;
  // with named true it goes through syncMailboxWindow. The lambda can capture by reference because
  // run returns only once the coroutine has produced its outcome.
  MailboxSyncOutcome sync(const MailAccount& account, const std::string& path = "INBOX", bool named = false) {
    return kit.executor.run([&]() -> asio::awaitable<MailboxSyncOutcome> {
      co_return co_await coordinator->syncMailbox(account, path, named);
    });
  }
  MailboxSyncOutcome syncSent(const MailAccount& account) {
    return kit.executor.run(
        [&]() -> asio::awaitable<MailboxSyncOutcome> { co_return co_await coordinator->syncSentMailbox(account); });
  }
  // The tests use this to learn which accounts have a watch, since starting one does not show in
  // the returned outcome.
  PrototypeCoordinator::StateSummary state() {
    return kit.executor.run([&]() -> asio::awaitable<PrototypeCoordinator::StateSummary> {
      co_return co_await coordinator->stateSummary();
    });
  }
};

// --- the failure table ---------------------------------------------------------------------------------------

struct SyncCase {
  // Becomes part of the GoogleTest name, so it must be unique in the table and made of letters and
  // digits.
  std::string name;
  bool bound = false;
  // May be empty. It runs before the call log is cleared, so calls it makes do not count towards
  // mustCall or mustNotCall.
  std::function<void(SyncPathTest&, const MailAccount&)> arrange;
  // The text form from statusText: the kind, the format string, then each argument in brackets, as
  // in "cacheFallback: connect failed: %@ [refused]".
  std::string status;
  bool cachedMessages = true;  // false: an empty list
  // True in exactly those rows whose status is a failure; a fallback drops the error and leaves
  // only its text in the status.
  bool errorKept = false;
  // Ends in "account=", because the test appends the hashed account id directly to it.
  std::string logPrefix;           // empty: no line
  std::set<std::string> mustCall;  // call names that must appear
  std::set<std::string> mustNotCall;
  // Whether the account is watched after the sync, even if an earlier sync in arrange started that
  // watch.
  bool watchStarted = false;
};

class SyncFailureTable : public SyncPathTest, public ::testing::WithParamInterface<SyncCase> {};

// Each row goes through the same steps: arrange, clear the log, sync, then compare the status,
// message count, kept error, calls, watch and log lines.
TEST_P(SyncFailureTable, AnswersWithTheCacheAndTheRightStatus) {
  const auto& p = GetParam();
  const auto& account = p.bound ? bound : direct;
  if (p.arrange) p.arrange(*this, account);
  // Drops the calls made while arranging, such as the whole first sync of the reused-session row.
  // Failures already armed survive this, otherwise the rows would all end as synced.
  kit.log->clear();
  StandardErrorCapture logs;
  const auto outcome = sync(account);
  // Read before the checks so that output from the later state() call cannot mix with the sync's
  // own lines.
  const auto logged = logs.text();

  EXPECT_EQ(statusText(outcome.status), p.status);
  // The seeded INBOX holds one message, and fallbacks, failures and successful syncs alike answer
  // with it unless the store read itself fails.
  EXPECT_EQ(outcome.messages.size(), p.cachedMessages ? 1u : 0u);
  EXPECT_EQ(outcome.error != nullptr, p.errorKept);
  for (const auto& name : p.mustCall) EXPECT_GT(kit.log->count(name), 0u) << name;
  for (const auto& name : p.mustNotCall) EXPECT_EQ(kit.log->count(name), 0u) << name;
  EXPECT_EQ(state().watchedAccountIDs.contains(account.id), p.watchStarted);
  if (logged) {
    if (p.logPrefix.empty()) {
      // Searches for the common prefix only, so unrelated lines on stderr do not fail a row that
      // expects silence.
      EXPECT_EQ(logged->find("mail sync"), std::string::npos) << *logged;
    } else {
      // Prefix and hashed id must be adjacent, which ties the line to this account; the check
      // below makes sure the plain id appears nowhere in the output.
      EXPECT_NE(logged->find(p.logPrefix + TolvanicLogger::hashedAccountID(account.id)), std::string::npos) << *logged;
      EXPECT_EQ(logged->find(account.id.text()), std::string::npos) << "account id in the clear";
    }
  }
}

// The rows follow a pattern. Trouble before or during connecting, and remote sync errors, end in a
// cache fallback; persistence, cutoff and other sync errors, cancellation and a failed final read
// end in a failure with the error kept. A watch is started after a successful reconciliation and
// also after a remote failure, but not after the other reconciliation errors.
const std::vector<SyncCase> kSyncCases{
    {.name = "NodeNotActive",
     .bound = true,
     .arrange = [](SyncPathTest& t,
                   const MailAccount&) { t.kit.accounts->seedProfile(clashProfile(t.profileID, "B")); },
     .status = "cacheFallback: Node “%@” is not its profile's active node “%@” [A] [B]",
     .mustNotCall = {"runtime.prepareSession", "client.connect", "sync.reconcileInbox"}},
    {.name = "ProfileLoadThrows",
     .bound = true,
     .arrange =
         [](SyncPathTest& t, const MailAccount&) {
           // The node gate reads the profile first and lets an unreadable one through; the route's read fails.
           t.kit.log->failOn("accounts.loadProxyProfile", std::runtime_error("store locked"), 2);
         },
     .status = "cacheFallback: connect failed: %@ [store locked]",
     .logPrefix = "mail sync connect failed account=",
     .mustNotCall = {"runtime.prepareSession", "runtime.stopSession", "client.connect"}},
    {.name = "PreparationThrows",
     .bound = true,
     .arrange =
         [](SyncPathTest& t, const MailAccount&) {
           // The failure comes before a session exists, so there is nothing to tear down and
           // neither stopSession nor disconnect may run.
           t.kit.log->failOn("runtime.prepareSession", std::runtime_error("no free port"));
         },
     .status = "cacheFallback: connect failed: %@ [no free port]",
     .logPrefix = "mail sync connect failed account=",
     .mustNotCall = {"runtime.stopSession", "client.connect", "client.disconnect"}},
    {.name = "ConnectFailsOnAFreshSessionTearsItDown",
     .bound = true,
     .arrange = [](SyncPathTest& t,
                   const MailAccount&) { t.kit.log->failOn("client.connect", std::runtime_error("connection reset")); },
     .status = "cacheFallback: connect failed: %@ [connection reset]",
     .logPrefix = "mail sync connect failed account=",
     .mustCall = {"runtime.stopSession", "client.disconnect"}},
    // The server answered through the route: the syncs that took the session meanwhile keep their connections.
    {.name = "RefusedSignInOnAFreshSessionKeepsIt",
     .bound = true,
     .arrange = [](SyncPathTest& t,
                   const MailAccount&) { t.kit.log->failOn("client.connect", std::runtime_error("LOGIN failed")); },
     .status = "cacheFallback: sign-in refused: %@ [LOGIN failed]",
     .logPrefix = "mail sync connect failed account=",
     .mustNotCall = {"runtime.stopSession", "client.disconnect"}},
    {.name = "ConnectFailsOnAReusedSessionStopsNothing",
     .bound = true,
     .arrange =
         [](SyncPathTest& t, const MailAccount& a) {
           // This sync also starts the watch that the row expects at the end; the failing sync
           // that follows must leave it in place.
           t.sync(a);  // the session now exists; the next preparation reuses it
           // The error text decides the wording: "LOGIN failed" is answered as a refused sign-in,
           // while "connection reset" in an earlier row is a failed connect.
           t.kit.log->failOn("client.connect", std::runtime_error("LOGIN failed"));
         },
     .status = "cacheFallback: sign-in refused: %@ [LOGIN failed]",
     .logPrefix = "mail sync connect failed account=",
     .mustNotCall = {"runtime.stopSession", "client.disconnect"},
     .watchStarted = true},
    {.name = "DirectConnectFailsStopsNothing",
     .arrange =
         [](SyncPathTest& t, const MailAccount&) {
           // A direct account has no route, so a failed connect leaves no session to stop, and the
           // client is not disconnected either.
           t.kit.log->failOn("client.connect", std::runtime_error("connection refused"));
         },
     .status = "cacheFallback: connect failed: %@ [connection refused]",
     .logPrefix = "mail sync connect failed account=",
     .mustNotCall = {"runtime.prepareSession", "runtime.stopSession", "client.disconnect"}},
    {.name = "RemoteFailureKeepsTheWatch",
     .arrange = [](SyncPathTest& t, const MailAccount&) { t.kit.log->failOn("sync.reconcileInbox", remote("BYE")); },
     .status = "cacheFallback: remote sync failed: %@ [BYE]",
     .logPrefix = "mail sync remote failure account=",
     .watchStarted = true},
    {.name = "PersistenceFailure",
     .arrange =
         [](SyncPathTest& t, const MailAccount&) {
           // Unlike a remote failure, a local store error is not softened into a fallback: the
           // caller gets the error itself, and no watch is started.
           t.kit.log->failOn("sync.reconcileInbox", AccountSyncError::persistenceFailure(
                                                        std::make_exception_ptr(std::runtime_error("disk full"))));
         },
     .status = "failure: persistence failed: %@ [disk full]",
     .errorKept = true},
    {.name = "CutoffFailure",
     .arrange =
         [](SyncPathTest& t, const MailAccount&) {
           // This error carries no cause, so its status has neither a placeholder nor a bracketed
           // argument.
           t.kit.log->failOn("sync.reconcileInbox", AccountSyncError::cutoffComputationFailed());
         },
     .status = "failure: cutoff computation failed",
     .errorKept = true},
    {.name = "OtherEngineError",
     .arrange = [](SyncPathTest& t,
                   const MailAccount&) { t.kit.log->failOn("sync.reconcileInbox", std::logic_error("unexpected")); },
     .status = "failure: sync failed: %@ [unexpected]",
     .errorKept = true},
    {.name = "Cancellation",
     .arrange = [](SyncPathTest& t,
                   const MailAccount&) { t.kit.log->failOn("sync.reconcileInbox", CancellationError()); },
     .status = "failure: sync failed: %@ [the operation was cancelled]",
     .errorKept = true},
    {.name = "FinalReadFails",
     .arrange =
         [](SyncPathTest& t, const MailAccount&) {
           // The reconciliation has already succeeded when this read fails, so the watch runs
           // although the answer is a failure with no messages.
           t.kit.log->failOn("messages.loadMailboxMessages", std::runtime_error("database is locked"));
         },
     .status = "failure: load failed: %@ [database is locked]",
     .cachedMessages = false,
     .errorKept = true,
     .watchStarted = true},
    {.name = "FallbackWithAnUnreadableCacheIsStillAFallback",
     .arrange =
         [](SyncPathTest& t, const MailAccount&) {
           // Two failures in one sync: the first decides the status, and the unreadable cache only
           // empties the message list. Were the second to win, a plain connection problem would be
           // reported as a failure.
           t.kit.log->failOn("client.connect", std::runtime_error("refused"));
           t.kit.log->failOn("messages.loadMailboxMessages", std::runtime_error("database is locked"));
         },
     .status = "cacheFallback: connect failed: %@ [refused]",
     .cachedMessages = false,
     .logPrefix = "mail sync connect failed account="},
    {.name = "Synced",
     .status = "synced",
     .mustCall = {"client.connect", "sync.reconcileInbox"},
     .mustNotCall = {"runtime.prepareSession"},
     .watchStarted = true},
    {.name = "SyncedThroughTheRoute",
     .bound = true,
     .status = "synced",
     .mustCall = {"runtime.prepareSession", "client.connect", "sync.reconcileInbox"},
     .mustNotCall = {"runtime.stopSession", "client.disconnect"},
     .watchStarted = true},
};

// Takes the test name from the row, so a failing case appears as SyncPath/SyncFailureTable with
// the row's name at its end.
INSTANTIATE_TEST_SUITE_P(SyncPath, SyncFailureTable, ::testing::ValuesIn(kSyncCases),
                         [](const auto& info) { return info.param.name; });

TEST_F(SyncPathTest, AccountWhoseProfileIsGoneAnswersProfileMissing) {
  // A profile that reads as gone passes the node gate but stops the route.
  auto orphan = makeAccount("orphan@example.org", bindingTo(Uuid::random(), "A"));
  // Only the account is stored; the random profile id in its binding matches no seeded profile.
  kit.accounts->seedAccount(orphan);
  const auto outcome = sync(orphan);
  EXPECT_EQ(statusText(outcome.status), "cacheFallback: profile missing");
  // A bound account whose route cannot be built must not connect directly instead.
  EXPECT_EQ(kit.log->count("client.connect"), 0u);
}

// The epoch identifies the prepared route, so it has to be read after preparation and handed to
// the connect. Read earlier, it would belong to the state before this route.
TEST_F(SyncPathTest, RouteIsPreparedBeforeConnectingWithTheEpochReadAfterIt) {
  sync(bound);
  const auto id = bound.id.text();
  const auto calls = kit.log->calls();
  const auto prepare =
      std::find(calls.begin(), calls.end(), call("runtime.prepareSession", id + "," + profileID.text() + ",A"));
  // Must be fatal, because the next lines dereference positions relative to this iterator.
  ASSERT_NE(prepare, calls.end());
  // The offsets demand direct succession: prepareSession, then runtimeEpoch, then connect with
  // that epoch as its second argument. Another recorded call in between fails the test.
  EXPECT_EQ(*(prepare + 1), call("runtime.runtimeEpoch", id));
  EXPECT_EQ(*(prepare + 2), call("client.connect", id + "," + std::to_string(kit.runtime->epoch(bound.id))));
}

// --- new mail ------------------------------------------------------------------------------------------------

TEST_F(SyncPathTest, NewMailIsHandedOnOnlyForUnreadMessagesAfterAnEarlierReconciliation) {
  struct Case {
    std::string name;
    bool hadPrevious;
    bool uidValidityChanged;
    bool named;
    // Counts the messages in the single event expected, not the number of events.
    std::size_t expectedMessages;  // 0: no event
  };
  // A first reconciliation inserts mail that was already there, and after a UIDVALIDITY change the
  // old uids no longer hold, so known mail is inserted again. Neither may be announced as new.
  const std::vector<Case> cases{
      {"first reconciliation", false, false, false, 0},
      {"UIDVALIDITY changed", true, true, false, 0},
      {"later reconciliation", true, false, false, 2},
      {"named mode, even for inbox", true, false, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MailboxReconciliationResult result;
    // Uid 11 is marked read, so of the three inserted messages just 10 and 12 are handed on, in
    // that order.
    result.insertedMessages = {summary(direct.id, "INBOX", 10), summary(direct.id, "INBOX", 11, true),
                               summary(direct.id, "INBOX", 12)};
    result.hadPreviousSuccessfulReconciliation = c.hadPrevious;
    result.didChangeUIDValidity = c.uidValidityChanged;
    kit.sync->setResult(direct.id, "INBOX", result);
    // The kit keeps its events across the cases, so each case compares against the count it
    // started with.
    const auto before = kit.newMailEvents().size();
    // The last case passes "inbox" with named set: the flag decides, not the path, so no new mail
    // is handed on even though the path names the INBOX.
    const auto outcome = sync(direct, c.named ? "inbox" : "INBOX", c.named);
    EXPECT_EQ(statusText(outcome.status), "synced");
    const auto events = kit.newMailEvents();
    if (c.expectedMessages == 0) {
      EXPECT_EQ(events.size(), before);
      continue;
    }
    ASSERT_EQ(events.size(), before + 1);
    EXPECT_EQ(events.back().account, AccountDisplayMetadata::forAccount(direct));
    ASSERT_EQ(events.back().messages.size(), c.expectedMessages);
    EXPECT_EQ(events.back().messages[0].key.uid(), 10u);
    EXPECT_EQ(events.back().messages[1].key.uid(), 12u);
  }
}

// Covers a successful sync and a remote failure in one test, because in INBOX mode both would
// leave a watch running and here neither may.
TEST_F(SyncPathTest, NamedModeSyncsThePathAndNeverTouchesTheWatch) {
  const auto outcome = sync(direct, "Archive", true);
  EXPECT_EQ(statusText(outcome.status), "synced");
  ASSERT_EQ(outcome.messages.size(), 1u);
  // Uid 2 is the message seeded in Archive; uid 1 would mean that the INBOX had been read.
  EXPECT_EQ(outcome.messages[0].key.uid(), 2u);
  EXPECT_EQ(kit.log->callsNamed("sync.syncMailboxWindow"),
            std::vector<std::string>{call("sync.syncMailboxWindow", direct.id.text() + ",Archive")});
  EXPECT_EQ(kit.log->count("sync.reconcileInbox"), 0u);
  kit.log->failOn("sync.syncMailboxWindow", remote("gone"));
  EXPECT_EQ(statusText(sync(direct, "Archive", true).status), "cacheFallback: remote sync failed: %@ [gone]");
  EXPECT_TRUE(state().watchedAccountIDs.empty());
}

// The event must go out between the reconciliation and the final read. If it waited for the read,
// the failure armed here would swallow the news of message 10.
TEST_F(SyncPathTest, NewMailIsHandedOnBeforeAFailedFinalRead) {
  MailboxReconciliationResult result;
  result.insertedMessages = {summary(direct.id, "INBOX", 10)};
  result.hadPreviousSuccessfulReconciliation = true;
  kit.sync->setResult(direct.id, "INBOX", result);
  kit.log->failOn("messages.loadMailboxMessages", std::runtime_error("locked"));
  const auto outcome = sync(direct);
  EXPECT_EQ(statusText(outcome.status), "failure: load failed: %@ [locked]");
  EXPECT_EQ(kit.newMailEvents().size(), 1u);
}

// --- work for an account whose deletion begins meanwhile -----------------------------------------------------

TEST_F(SyncPathTest, AccountNoLongerActiveBuildsNoRoute) {
  // The deletion is never finished, so the account stays inactive for the whole sync. The stored
  // message is still returned, but no route is prepared and no connection is made.
  kit.registry->beginDeletion(bound.id);
  const auto outcome = sync(bound);
  EXPECT_EQ(statusText(outcome.status), "cacheFallback: account not active");
  EXPECT_EQ(outcome.messages.size(), 1u);
  EXPECT_EQ(kit.log->count("runtime.prepareSession"), 0u);
  EXPECT_EQ(kit.log->count("client.connect"), 0u);
}

// After each awaited step the account may have changed, so the sync has to check again and undo
// the session and connection it made itself.
TEST_F(SyncPathTest, DeletionBegunWhileConnectingTearsDownWhatTheSyncBuilt) {
  struct Case {
    std::string name;
    const MailAccount* account;
    std::string during;  // the call during which the deletion begins
    // An account that is active again looks unchanged by its state alone; only the new generation
    // shows that the sync began before the deletion.
    bool failDeletion;   // back to active, but with a new generation
  };
  const std::vector<Case> cases{
      {"bound, during preparation", &bound, "runtime.prepareSession", false},
      {"bound, during connect", &bound, "client.connect", false},
      {"direct, during connect", &direct, "client.connect", false},
      {"bound, deletion failed meanwhile", &bound, "client.connect", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new kit for each case, since a deletion mark or a session left by one case would decide
    // the next.
    CoordinatorTestKit fresh;
    auto coordinatorUnderTest = fresh.makeCoordinator();
    fresh.accounts->seedProfile(clashProfile(profileID, "A"));
    fresh.accounts->seedAccount(*c.account);
    const auto id = c.account->id;
    auto registry = fresh.registry;
    // The hook runs inside the fake's call, which places the deletion at an exact point of the
    // sync without a second task. It captures copies, so it does not depend on the loop's locals.
    fresh.log->onCall(c.during, [registry, id, fail = c.failDeletion] {
      registry->beginDeletion(id);
      if (fail) registry->failDeletion(id, DeletionFailureStage::beforeCredentialDestruction);
    });
    const auto outcome = fresh.executor.run([&]() -> asio::awaitable<MailboxSyncOutcome> {
      co_return co_await coordinatorUnderTest->syncMailbox(*c.account, "INBOX", false);
    });
    EXPECT_EQ(statusText(outcome.status), "cacheFallback: account not active");
    // The check must come before the reconciliation, or mail would be synced for an account that
    // is being deleted.
    EXPECT_EQ(fresh.log->count("sync.reconcileInbox"), 0u);
    EXPECT_FALSE(fresh.client->session(id).has_value()) << "client left connected";
    // Trivially true for the direct case, which never has a route; there the client's session is
    // the check that counts.
    EXPECT_FALSE(fresh.runtime->hasSession(id)) << "route left running";
  }
}

// At start the account has no entry in the registry until some task opens its first operation (a catalogue
// refresh, say). A sync that began before must not take that entry for a deletion: it syncs and leaves the route.
TEST_F(SyncPathTest, AnotherTasksFirstOperationOnTheAccountIsNoDeletion) {
  // The same three moments as in the deletion test, with the opposite result expected: the sync
  // completes and nothing is torn down.
  for (const auto& [name, account, during] : std::vector<std::tuple<std::string, const MailAccount*, std::string>>{
           {"bound, during preparation", &bound, "runtime.prepareSession"},
           {"bound, during connect", &bound, "client.connect"},
           {"direct, during connect", &direct, "client.connect"}}) {
    SCOPED_TRACE(name);
    CoordinatorTestKit fresh;
    auto coordinatorUnderTest = fresh.makeCoordinator();
    fresh.accounts->seedProfile(clashProfile(profileID, "A"));
    fresh.accounts->seedAccount(*account);
    const auto id = account->id;
    auto registry = fresh.registry;
    // Opens and closes an operation at once, so the registry gains an entry for the account
    // without any deletion having begun.
    fresh.log->onCall(during, [registry, id] { registry->endOperation(registry->beginOperation(id)); });
    const auto outcome = fresh.executor.run([&]() -> asio::awaitable<MailboxSyncOutcome> {
      co_return co_await coordinatorUnderTest->syncMailbox(*account, "INBOX", false);
    });
    EXPECT_EQ(statusText(outcome.status), "synced");
    EXPECT_EQ(fresh.log->count("runtime.stopSession"), 0u);
    EXPECT_TRUE(fresh.client->session(id).has_value()) << "client disconnected";
    // Only a bound account has a route that could have been stopped.
    if (account->proxyBinding) {
      EXPECT_TRUE(fresh.runtime->hasSession(id)) << "route stopped";
    }
  }
}

// --- Sent ----------------------------------------------------------------------------------------------------

MailboxDescriptor sentMailbox(const Uuid& accountID, const std::string& path, bool selectable) {
  // Builds a catalogue entry that qualifies as the account's Sent mailbox by role, whatever its
  // path. Only the selectable flag decides whether it can be synced.
  MailboxDescriptor mailbox;
  mailbox.key = MailboxKey(accountID, MailboxNamespaceKind::personal, path);
  mailbox.displayName = path;
  mailbox.role = MailboxRole::sent;
  mailbox.isSelectable = selectable;
  mailbox.isCanonicalForRole = true;
  return mailbox;
}

struct SentCase {
  std::string name;
  std::function<void(SyncPathTest&)> arrange;
  std::string status;
  bool errorKept = false;
  // The server is asked for the Sent path only when the catalogue was read and had no Sent entry.
  // An entry that is not selectable ends the search without asking.
  bool askedServer = false;
  // The path expected in the one syncMailboxWindow call, taken from the catalogue or from the
  // server's answer, such as "Gesendet" for an empty catalogue.
  std::string syncedPath;  // empty: no sync
};

class SentSyncTable : public SyncPathTest, public ::testing::WithParamInterface<SentCase> {};

// Checks where the path came from as well as the result, since a catalogue hit and a server lookup
// both end as synced.
TEST_P(SentSyncTable, ResolvesThePathThenSyncsIt) {
  const auto& p = GetParam();
  kit.messages->seedMessages(direct.id, "Sent Items", {summary(direct.id, "Sent Items", 5)});
  if (p.arrange) p.arrange(*this);
  const auto outcome = syncSent(direct);
  EXPECT_EQ(statusText(outcome.status), p.status);
  EXPECT_EQ(outcome.error != nullptr, p.errorKept);
  EXPECT_EQ(kit.log->count("sync.resolveSentMailbox") > 0, p.askedServer);
  const auto syncs = kit.log->callsNamed("sync.syncMailboxWindow");
  if (p.syncedPath.empty()) {
    EXPECT_TRUE(syncs.empty());
  } else {
    EXPECT_EQ(syncs, std::vector<std::string>{call("sync.syncMailboxWindow", direct.id.text() + "," + p.syncedPath)});
  }
  // Sent goes through the window sync and never through the INBOX reconciliation, whichever row
  // runs.
  EXPECT_EQ(kit.log->count("sync.reconcileInbox"), 0u);
}

// A free function taking the fixture, because the table's lambdas are created outside any test and
// get the fixture only as an argument.
void catalogueWithSent(SyncPathTest& t, bool selectable) {
  t.kit.mailboxes->seedCatalog(t.direct.id, {sentMailbox(t.direct.id, "Sent Items", selectable)});
}

// The rows follow the order of the steps: the connection comes first, then the catalogue, then the
// server, then the sync. A refused connect therefore ends before either lookup, and an unreadable
// catalogue ends before the server is asked.
INSTANTIATE_TEST_SUITE_P(
    SyncPath, SentSyncTable,
    ::testing::Values(
        SentCase{"FromTheCatalogue", [](SyncPathTest& t) { catalogueWithSent(t, true); }, "synced", false, false,
                 "Sent Items"},
        SentCase{"CatalogueSentNotSelectable", [](SyncPathTest& t) { catalogueWithSent(t, false); },
                 "cacheFallback: Sent mailbox unavailable: %@ [Mailbox is unavailable: Sent]", false, false, ""},
        SentCase{"EmptyCatalogueAsksTheServer",
                 [](SyncPathTest& t) { t.kit.sync->setSentMailboxPath(t.direct.id, "Gesendet"); }, "synced", false,
                 true, "Gesendet"},
        SentCase{"ServerUnreachable",
                 [](SyncPathTest& t) { t.kit.log->failOn("sync.resolveSentMailbox", remote("timed out")); },
                 "cacheFallback: Sent mailbox unavailable: %@ [timed out]", false, true, ""},
        SentCase{"OtherSyncError",
                 [](SyncPathTest& t) {
                   // A sync error other than a remote failure is a real failure with the error
                   // kept, while the unreachable server in the row above is a fallback.
                   t.kit.log->failOn("sync.resolveSentMailbox", AccountSyncError::cutoffComputationFailed());
                 },
                 "failure: Sent mailbox resolution failed: %@ [cutoffComputationFailed]", true, true, ""},
        SentCase{"AnyOtherError",
                 [](SyncPathTest& t) {
                   t.kit.log->failOn("mailboxes.loadMailboxCatalog", std::runtime_error("catalogue unreadable"));
                 },
                 "cacheFallback: Sent mailbox resolution failed: %@ [catalogue unreadable]", false, false, ""},
        SentCase{"GateBeforeResolution",
                 [](SyncPathTest& t) { t.kit.log->failOn("client.connect", std::runtime_error("refused")); },
                 "cacheFallback: connect failed: %@ [refused]", false, false, ""}),
    [](const auto& info) { return info.param.name; });

// Every answer reaches the window as the sync's own do, whoever asked: a gate's refusal and a Sent mailbox that cannot
// be found are posted too, so an older posted outcome never stands for them.
TEST_F(SyncPathTest, EveryAnswerIsPostedTheGatesAndTheSentPathsToo) {
  NotificationSpy spy;
  // Removing the profile makes the bound account's sync end at the route, before any mailbox work
  // that could post an outcome of its own.
  kit.executor.run([&]() -> asio::awaitable<void> { co_await kit.accounts->deleteProxyProfile(profileID); });
  EXPECT_EQ(statusText(sync(bound).status), "cacheFallback: profile missing");
  catalogueWithSent(*this, false);
  const auto sent = syncSent(direct);
  std::vector<std::string> posted;
  for (const auto& notification : spy.notifications()) {
    // Notifications that carry no sync status are skipped, so the comparison below covers the
    // posted answers alone, in order.
    if (const auto status = mailboxSyncStatus(notification)) {
      const auto path = std::get<std::string>(notification.userInfo->at(std::string(notification_keys::mailboxPath)));
      posted.push_back(path + ": " + statusText(*status));
    }
  }
  // The Sent refusal is posted under the catalogue's path "Sent Items" although that mailbox was
  // never synced, so a window showing it can match the answer.
  EXPECT_EQ(posted, (std::vector<std::string>{"INBOX: cacheFallback: profile missing",
                                              "Sent Items: " + statusText(sent.status)}));
}

// A route stopped while it was being prepared (the account saved, rotated or ended meanwhile) is no answer: the
// window keeps the route's last news instead of "connect failed" with the account's id.
TEST_F(SyncPathTest, ARouteStoppedWhileItWasPreparedPostsNothing) {
  NotificationSpy spy;
  // The kind of the error matters: an ordinary exception from the same call is answered as
  // "connect failed", as the PreparationThrows row shows.
  kit.log->failOn("runtime.prepareSession",
                  ProxyRuntimeManagerError(ProxyRuntimeManagerError::Kind::preparationCancelled, bound.id));
  sync(bound);
  for (const auto& notification : spy.notifications())
    EXPECT_FALSE(mailboxSyncStatus(notification)) << "posted " << statusText(*mailboxSyncStatus(notification));
}

// The mailbox cannot be selected on the server, but its stored messages can still be shown. Uid 5
// proves they come from "Sent Items"; uid 1 would be the INBOX.
TEST_F(SyncPathTest, SentFallbacksAnswerTheCataloguesSentMessages) {
  kit.messages->seedMessages(direct.id, "Sent Items", {summary(direct.id, "Sent Items", 5)});
  catalogueWithSent(*this, false);
  const auto outcome = syncSent(direct);
  ASSERT_EQ(outcome.messages.size(), 1u);
  EXPECT_EQ(outcome.messages[0].key.uid(), 5u);
}

// Called once a message has been sent, so trouble here must not surface as an error of the send.
TEST_F(SyncPathTest, SentAfterSendIsSyncedWithoutGatesAndFailuresAreDropped) {
  kit.sync->setSentMailboxPath(direct.id, "Sent");
  kit.executor.run([&]() -> asio::awaitable<void> { co_await coordinator->reconcileSentAfterSend(direct); });
  // The complete list of calls: no account or profile is loaded and no connection is opened. The
  // catalogue is empty, so the server supplies the path, and the sync runs through syncMailbox
  // rather than syncMailboxWindow.
  EXPECT_EQ(kit.log->calls(), (std::vector<std::string>{call("mailboxes.loadMailboxCatalog", direct.id.text()),
                                                        call("sync.resolveSentMailbox", direct.id.text()),
                                                        call("sync.syncMailbox", direct.id.text() + ",Sent")}));
  kit.log->failOn("sync.syncMailbox", remote("NO"));
  EXPECT_NO_THROW(
      kit.executor.run([&]() -> asio::awaitable<void> { co_await coordinator->reconcileSentAfterSend(direct); }));
}

// --- by account id -------------------------------------------------------------------------------------------

TEST_F(SyncPathTest, WrappersThrowOnlyWhatTheUserMustSee) {
  // The three wrappers report one sync differently: refreshInbox returns messages and throws on a
  // failure, refreshInboxWithStatus puts the failure into its status, and syncInboxNow returns
  // true only for a completed sync.
  auto refreshInbox = [&](const Uuid& id) {
    return kit.executor.run(
        [&]() -> asio::awaitable<std::vector<MessageSummary>> { co_return co_await coordinator->refreshInbox(id); });
  };
  auto withStatus = [&](const Uuid& id) {
    return kit.executor.run([&]() -> asio::awaitable<MailWorkspaceRefreshResult> {
      co_return co_await coordinator->refreshInboxWithStatus(id);
    });
  };
  auto syncNow = [&](const Uuid& id) {
    return kit.executor.run([&]() -> asio::awaitable<bool> { co_return co_await coordinator->syncInboxNow(id); });
  };

  EXPECT_EQ(refreshInbox(direct.id).size(), 1u);
  EXPECT_TRUE(syncNow(direct.id));

  kit.log->failOn("client.connect", std::runtime_error("refused"));
  EXPECT_EQ(refreshInbox(direct.id).size(), 1u);  // a fallback is no error
  // Armed again because the call above used up the first failure. A fallback counts as false here
  // even though refreshInbox accepts it.
  kit.log->failOn("client.connect", std::runtime_error("refused"));
  EXPECT_FALSE(syncNow(direct.id));

  kit.log->failOn("sync.reconcileInbox", AccountSyncError::cutoffComputationFailed());
  // The engine's own error type reaches the caller, which is why the outcome keeps the error
  // beside the status text.
  EXPECT_THROW(refreshInbox(direct.id), AccountSyncError);
  kit.log->failOn("sync.reconcileInbox", AccountSyncError::cutoffComputationFailed());
  const auto failed = withStatus(direct.id);
  EXPECT_EQ(statusText(failed.status), "failure: cutoff computation failed");
  // A failed sync still delivers the stored message together with the failure.
  EXPECT_EQ(failed.messages.size(), 1u);

  // An unknown id is no error for any of the three: an empty list, a fallback that says so, and
  // false.
  const auto unknown = Uuid::random();
  EXPECT_TRUE(refreshInbox(unknown).empty());
  EXPECT_EQ(statusText(withStatus(unknown).status), "cacheFallback: account missing");
  EXPECT_FALSE(syncNow(unknown));

  kit.log->failOn("accounts.loadAccount", std::runtime_error("no such table"));
  // An account that cannot be read differs from one that is missing: the store's error is thrown
  // on instead of giving an empty list.
  EXPECT_THROW(refreshInbox(direct.id), std::runtime_error);
  kit.log->failOn("accounts.loadAccount", std::runtime_error("no such table"));
  const auto unreadable = withStatus(direct.id);
  // The store's text is shown as it is, marked verbatim, not inserted into a localized sentence.
  // No messages come with it, unlike a failure during the sync.
  EXPECT_EQ(statusText(unreadable.status), "failure: verbatim no such table");
  EXPECT_TRUE(unreadable.messages.empty());
  kit.log->failOn("accounts.loadAccount", std::runtime_error("no such table"));
  EXPECT_FALSE(syncNow(direct.id));
}

// "Archive" is not in the catalogue, which is empty here, and is still synced by that name; the
// refresh does not replace it with INBOX or start a watch.
TEST_F(SyncPathTest, NamedRefreshPassesThePathUnchanged) {
  const auto result = kit.executor.run([&]() -> asio::awaitable<MailWorkspaceRefreshResult> {
    co_return co_await coordinator->refreshNamedMailbox(direct.id, "Archive");
  });
  EXPECT_EQ(statusText(result.status), "synced");
  EXPECT_EQ(kit.log->count("sync.syncMailboxWindow"), 1u);
  EXPECT_TRUE(state().watchedAccountIDs.empty());
}

// A missing path is replaced only when the catalogue can prove it is gone. With an empty or
// unreadable catalogue "Old" is kept, while "Inbox" becomes "INBOX" even without a catalogue.
TEST_F(SyncPathTest, MailboxPathFallsBackToInboxOnlyForPathsMissingFromAKnownCatalogue) {
  struct Case {
    std::string name;
    std::optional<std::string> requested;
    bool catalogue;
    bool unreadable;
    std::string expected;
  };
  const std::vector<Case> cases{
      {"absent", std::nullopt, true, false, "INBOX"},      {"inbox in another case", "Inbox", false, false, "INBOX"},
      {"listed", "Sent Items", true, false, "Sent Items"}, {"not listed", "Old", true, false, "INBOX"},
      {"empty catalogue", "Old", false, false, "Old"},     {"unreadable catalogue", "Old", true, true, "Old"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Seeded anew in each pass, because the cases share one kit and the previous catalogue would
    // otherwise remain.
    kit.mailboxes->seedCatalog(direct.id,
                               c.catalogue ? std::vector<MailboxDescriptor>{sentMailbox(direct.id, "Sent Items", true)}
                                           : std::vector<MailboxDescriptor>{});
    if (c.unreadable) kit.log->failOn("mailboxes.loadMailboxCatalog", std::runtime_error("locked"));
    const auto path = kit.executor.run([&]() -> asio::awaitable<std::string> {
      co_return co_await coordinator->resolveMailboxPath(direct.id, c.requested);
    });
    EXPECT_EQ(path, c.expected);
  }
}

}  // namespace
}  // namespace tolvanic
