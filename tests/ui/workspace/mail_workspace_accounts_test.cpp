/*
 * Drives the workspace model's account handling against a scripted loader whose calls stay open
 * until a test answers or fails them. A test acts on the model directly or posts to the
 * notification center. The model then calls the loader, the call shows up in the shared log as a
 * line of text, and the test answers it by index and compares the log and the model's state. Tests
 * that post first start the listeners and run pending events, so that the listeners' tasks have
 * had their turn. The log is usually cleared just before the step under test, because most checks
 * compare it whole and in order.
 */
#include "coordinator_faces/connect_failure_texts.h"
#include "coordinator_faces/coordinator_notification_names.h"
#include "coordinator_faces/mailbox_sync_notice.h"
#include "ui/workspace/mail_workspace_aggregates.h"
#include "workspace_fixture.h"

namespace tolvanic::workspace_test {
namespace {

// These helpers spell the log lines of the loader's calls: the call's name, a space, then the
// account's id. They are compared as whole strings, so a change in how the loader writes its log
// must be made here too.
std::string lookUp(std::uint8_t n) { return "lookUpPublicIPAddress " + uuid(n).text(); }
std::string read(std::uint8_t n) { return "cachedMailboxCatalog " + uuid(n).text(); }
std::string readAll(std::uint8_t n) { return "cachedMailboxCatalogs " + uuid(n).text(); }
// Several ids are joined by a comma without a space, in the order asked for: readAll(2, 1) and
// readAll(1, 2) are different lines, so a check with one of them also checks the order.
std::string readAll(std::uint8_t n, std::uint8_t m) { return readAll(n) + "," + uuid(m).text(); }

// The id goes in as a Uuid, not as its text: a notification that carries the text is skipped, as a
// test further down shows for deletions.
void postRotation(NotificationCenter& center, const Uuid& accountID) {
  center.post(std::string(accountDidRotateNotification),
              NotificationUserInfo{{std::string(notification_keys::accountID), accountID}});
}

// Both entries are needed: without the path, or with one that is not a string, the model ignores
// the notification.
void postReconcile(NotificationCenter& center, const Uuid& accountID, std::string path) {
  center.post(std::string(didReconcileMailboxNotification),
              NotificationUserInfo{{std::string(notification_keys::accountID), accountID},
                                   {std::string(notification_keys::mailboxPath), std::move(path)}});
}

// Adds a notification center of the test's own to the workspace fixture, with waits that go by a
// call's log line rather than by the number of calls.
class Accounts : public WorkspaceFixture {
 protected:
  // Passes as soon as the line is anywhere in the log, even from an earlier step, so clear the log
  // first when a new call is meant. The events run afterwards let work queued along with the call
  // finish. A failed wait returns from this helper only, and the test's own body goes on.
  void awaitCall(const std::string& name) {
    ASSERT_TRUE(runEventsUntil([&] { return std::find(log->begin(), log->end(), name) != log->end(); })) << name;
    runPendingEvents();
  }
  // The accounts are handed over as the store's answer, in the order given; the events run
  // afterwards let the model take them in and make its next calls before the test looks.
  void answerAccounts(std::vector<MailAccount> accounts) {
    awaitCall("loadAccounts");
    loading->answer(loading->find("loadAccounts"), std::move(accounts));
    runPendingEvents();
  }
  std::vector<std::string> callsSinceClear() const { return *log; }

  std::shared_ptr<NotificationCenter> center = NotificationCenter::make();
};

// Account 2 sorts ahead of account 1 by address, and that order carries on into the batch read of
// the catalogs and the address lookups, both 2 before 1. The reads after the refresh come as 1,
// then 2.
TEST_F(Accounts, BootstrapLoadsInOrderThenLooksUpEveryAddress) {
  auto task = model->bootstrap();
  auto b = account(2);
  b.emailAddress = "  Alpha@example.test";
  answerAccounts({account(1), b});
  EXPECT_EQ(model->accounts(), (std::vector<MailAccount>{b, account(1)}));  // by trimmed, lowercased address
  // Every call answered as it comes; the address lookups stay open.
  std::size_t answered = 1;
  // Call 0 is loadAccounts, answered above, so the loop goes on from index 1. Which calls come
  // next is not fixed here: they are answered by name as they appear, and the order is judged once
  // at the end.
  while (!task.isDone()) {
    // The second condition ends the wait when the task finishes without another call; without it
    // the last round would run into the time limit.
    ASSERT_TRUE(runEventsUntil([&] { return loading->callCount() > answered || task.isDone(); }));
    for (; answered < loading->callCount(); ++answered) {
      const auto& name = loading->callName(answered);
      // The plural name is tested first because it also starts with the singular one: the other
      // way round, the batch read would be answered with a single catalog instead of a map.
      if (name.starts_with("cachedMailboxCatalogs")) {
        loading->answer(answered, std::map<Uuid, CachedMailboxCatalog>{{uuid(1), catalog("one", fresh())},
                                                                       {uuid(2), catalog("two", fresh())}});
      } else if (name.starts_with("cachedMailboxCatalog")) {
        loading->answer(answered, catalog(name, fresh()));
      }
      if (name.starts_with("queryMessages")) loading->answer(answered, page({1}, false));
      if (name.starts_with("refreshAllAccounts")) loading->answer(answered, MailRefreshAggregateResult{});
    }
  }
  // The task can be done before the last calls are logged; this lets them appear before the log is
  // compared.
  runPendingEvents();
  // The list is queried twice: once after the batch read of the cached catalogs, and again after
  // the refresh and the fresh read of both. The lookups were never answered, yet the task ended,
  // so bootstrap does not wait for them.
  EXPECT_EQ(*log, (std::vector<std::string>{"loadAccounts", readAll(2, 1), "queryMessages ", "refreshAllAccounts inbox",
                                            read(1), read(2), "queryMessages ", lookUp(2), lookUp(1)}));
}

// With the accounts passed in, the first call is already the batch read and no loadAccounts comes
// before it. They are still sorted by address, so account 2 leads although it was given second.
TEST_F(Accounts, ABootstrapOverAccountsAlreadyReadReadsThemNoMore) {
  auto b = account(2);
  b.emailAddress = "alpha@example.test";
  auto task = model->bootstrap({account(1), b});
  awaitCalls(1);
  EXPECT_EQ(*log, (std::vector<std::string>{readAll(2, 1)}));
  EXPECT_EQ(model->accounts(), (std::vector<MailAccount>{b, account(1)}));
  loading->answer(
      0, std::map<Uuid, CachedMailboxCatalog>{{uuid(1), catalog("one", fresh())}, {uuid(2), catalog("two", fresh())}});
  awaitCalls(2);
  EXPECT_EQ(log->back(), "queryMessages ");
  // Both catalogs come from the one batch answer.
  EXPECT_EQ(model->mailboxesByAccount().size(), 2u);
}

TEST_F(Accounts, BootstrapRethrowsTheAccountErrorAndWithNoAccountsStartsNothing) {
  std::exception_ptr reported;
  // The reporter is global to the process and this one refers to a local variable, so the previous
  // one is kept and put back before the test ends.
  auto previous =
      setDetachedErrorReporter([&reported](std::string_view, std::exception_ptr error) { reported = error; });
  const auto error = std::make_exception_ptr(std::runtime_error("store closed"));
  auto failing = model->bootstrap();
  awaitCalls(1);
  loading->fail(0, error);
  awaitTask(failing);
  setDetachedErrorReporter(std::move(previous));
  // Two exception pointers are equal only when they refer to the same exception object, so a copy
  // or a wrapped error would fail here.
  EXPECT_EQ(reported, error);  // the same error, unchanged
  EXPECT_TRUE(model->accounts().empty());

  auto empty = model->bootstrap();
  awaitCalls(2);
  loading->answer(1, std::vector<MailAccount>{});
  awaitTask(empty);
  // One call for each of the two bootstraps: after the error and after the empty list nothing
  // further was asked of the loader.
  EXPECT_EQ(loading->callCount(), 2u);
  EXPECT_EQ(model->directoryState(), DirectoryState::idle());
  EXPECT_EQ(model->messageListState(), ListState::idle());
}

// Deleting an account: the scoped one with others left, another one, and the scoped last one.
TEST_F(Accounts, DeletionRepairsScopeTargetAndSelectionOnlyForTheScopedAccount) {
  // `accounts` is what the model starts with, `remaining` what the store answers once the account
  // is gone. Whether `scoped` equals `deleted` decides which half of the checks below applies.
  struct Case {
    const char* name;
    std::vector<std::uint8_t> accounts;
    std::uint8_t scoped;
    std::uint8_t deleted;
    std::vector<MailAccount> remaining;
  };
  const Case cases[] = {
      {"scoped, others remain", {1, 2}, 1, 1, {account(2)}},
      {"not scoped", {1, 2}, 2, 1, {account(2)}},
      {"scoped last", {1}, 1, 1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new model for each case, so that no scope, page, selection or open lookup of the case
    // before is left in it.
    model = std::make_unique<MailWorkspaceViewModel>(
        loading, nullptr, MailWorkspaceViewModel::defaultSearchDebounceInterval, gui.executor(), clock);
    useAccounts(c.accounts);
    model->setAccountScope(AccountScope::account(uuid(c.scoped)));
    model->setMailboxTarget(MailboxTarget::virtualStarred());
    model->setMailboxCatalog(uuid(c.deleted), catalog("gone", fresh()));
    model->setCurrentPage(3);
    model->applySelection(item(4, c.deleted).summary.key, std::nullopt);
    // Leaves a lookup of the doomed account open, so that the deletion has something to cancel.
    // Its index is kept below to ask about that very call.
    model->refreshPublicIP(uuid(c.deleted));
    runPendingEvents();
    const auto lookup = loading->find(lookUp(c.deleted));
    log->clear();

    auto repair = model->handleAccountDeleted(uuid(c.deleted));
    answerAccounts(c.remaining);
    awaitTask(repair);
    runPendingEvents();
    EXPECT_TRUE(loading->wasCancelled(lookup));
    EXPECT_FALSE(model->mailboxesByAccount().contains(uuid(c.deleted)));
    EXPECT_FALSE(model->publicIPStatesByAccount().contains(uuid(c.deleted)));
    EXPECT_FALSE(model->publicIPLookupGenerations().contains(uuid(c.deleted)));
    EXPECT_EQ(model->accounts(), c.remaining);
    // The deleted account was not the one in view: the accounts are read again and nothing else is
    // loaded, while scope, target and selection stay as they were.
    if (c.scoped != c.deleted) {
      EXPECT_EQ(model->accountScope(), AccountScope::account(uuid(c.scoped)));
      EXPECT_EQ(model->mailboxTarget(), MailboxTarget::virtualStarred());
      EXPECT_TRUE(model->selectedMessageKey());
      EXPECT_EQ(*log, (std::vector<std::string>{"loadAccounts"}));
      continue;
    }
    EXPECT_EQ(model->accountScope(), AccountScope::allAccounts());
    EXPECT_EQ(model->mailboxTarget(), MailboxTarget::aggregate(AggregatableMailboxRole::inbox));
    EXPECT_FALSE(model->selectedMessageKey());
    EXPECT_EQ(model->bodyState(), MailWorkspaceBodyState::idle());
    // With no account left there is nothing to load, so both states go idle instead of loading,
    // and the page goes from 3 back to 0.
    if (c.remaining.empty()) {
      EXPECT_EQ(*log, (std::vector<std::string>{"loadAccounts"}));
      EXPECT_EQ(model->directoryState(), DirectoryState::idle());
      EXPECT_EQ(model->messageListState(), ListState::idle());
      EXPECT_EQ(model->currentPage(), 0);
    } else {
      // The batch read and the query are left unanswered, so the list still reads loading although
      // the repair task is done.
      EXPECT_EQ(*log, (std::vector<std::string>{"loadAccounts", readAll(2), "queryMessages "}));
      EXPECT_EQ(model->messageListState(), ListState::loading());
    }
  }
}

TEST_F(Accounts, AnAccountsUpdateLooksUpChangedAccountsReloadsTheDirectoryAndQueriesOnAddOrRemove) {
  auto edited = account(2);
  edited.displayName = "Renamed";
  struct Case {
    const char* name;
    std::vector<MailAccount> updated;
    std::vector<std::string> calls;
  };
  // An edit costs one lookup of the edited account and no directory read. An added account costs
  // its lookup, a read of its catalog alone (1 and 2 have theirs from the set-up below) and a new
  // query of the list.
  const Case cases[] = {
      {"no change", {account(1), account(2)}, {"loadAccounts"}},
      {"edited", {account(1), edited}, {"loadAccounts", lookUp(2)}},
      {"added", {account(1), account(2), account(3)}, {"loadAccounts", lookUp(3), readAll(3), "queryMessages "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    useAccounts({1, 2});
    model->setMailboxCatalog(uuid(1), catalog("a", fresh()));
    model->setMailboxCatalog(uuid(2), catalog("b", fresh()));
    model->startObservingLiveUpdates(*center);
    runPendingEvents();
    log->clear();
    center->post(std::string(accountsDidUpdateNotification));
    answerAccounts(c.updated);
    runPendingEvents();
    EXPECT_EQ(*log, c.calls);
    EXPECT_EQ(model->accounts(), c.updated);
    model->removeMailboxCatalog(uuid(3));
  }
}

TEST_F(Accounts, TwoRemovedAccountsAreRepairedInAscendingIDOrder) {
  useAccounts({1, 2, 3});
  model->startObservingLiveUpdates(*center);
  runPendingEvents();
  // The update finds accounts 1 and 3 gone, and the repair of each reads the account list anew.
  // That makes three loadAccounts calls, the update's own and one for each repair, all answered
  // with the same list.
  center->post(std::string(accountsDidUpdateNotification));
  answerAccounts({account(2)});
  // The log still holds the first loadAccounts, so this wait passes at once. The repair's own call
  // has to come out of the events run at the end of the answer before.
  answerAccounts({account(2)});  // the repair of account 1
  answerAccounts({account(2)});  // then of account 3
  EXPECT_EQ(model->accounts(), (std::vector<MailAccount>{account(2)}));
  EXPECT_EQ(std::count(log->begin(), log->end(), "loadAccounts"), 3);
}

// The address is looked up on both rotations, even while the first lookup is still open. The
// mailbox itself is refreshed only when the target is a physical one of that account.
TEST_F(Accounts, RotationRefreshesOnlyAPhysicalTargetOfThatAccount) {
  useAccounts({1});
  model->startObservingLiveUpdates(*center);
  runPendingEvents();
  postRotation(*center, uuid(1));
  runPendingEvents();
  EXPECT_EQ(*log, (std::vector<std::string>{lookUp(1)}));  // under aggregate(inbox) only the address

  model->setAccountScope(AccountScope::account(uuid(1)));
  model->setMailboxTarget(MailboxTarget::physical(inbox(1)));
  log->clear();
  postRotation(*center, uuid(1));
  postRotation(*center, uuid(9));  // unknown: nothing
  runPendingEvents();
  EXPECT_EQ(*log, (std::vector<std::string>{lookUp(1), "refreshPhysicalMailbox"}));
}

TEST_F(Accounts, AReconcileRequeriesSilentlyOnlyWhenItsMailboxIsShown) {
  struct Case {
    const char* name;
    AccountScope scope;
    MailboxTarget target;
    const char* path;
    bool queries;
  };
  // INBOX is matched without regard to case, as IMAP treats that name, hence "inBox" and "inbox".
  // The two cases that do not query fail for different reasons: the scope is another account's, or
  // the aggregate is of another role.
  const Case cases[] = {
      {"inbox aggregate, any case", AccountScope::allAccounts(),
       MailboxTarget::aggregate(AggregatableMailboxRole::inbox), "inBox", true},
      {"another account in scope", AccountScope::account(uuid(2)),
       MailboxTarget::aggregate(AggregatableMailboxRole::inbox), "INBOX", false},
      {"physical, any case", AccountScope::account(uuid(1)), MailboxTarget::physical(inbox(1)), "inbox", true},
      {"sent aggregate", AccountScope::allAccounts(), MailboxTarget::aggregate(AggregatableMailboxRole::sent), "INBOX",
       false},
  };
  useAccounts({1, 2});
  model->startObservingLiveUpdates(*center);
  runPendingEvents();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    model->setAccountScope(c.scope);
    model->setMailboxTarget(c.target);
    // A loaded list to start from: the query made below is left open, so a model that showed its
    // loading state would no longer equal this value.
    model->setMessageListState(ListState::loaded({item(1)}, std::nullopt));
    log->clear();
    postReconcile(*center, uuid(1), c.path);
    awaitCall(read(1));
    // The catalog is named after the path of the case, so the check of the display name tells that
    // this answer replaced the one before. The catalog is read in all the cases, also when the
    // list is not queried.
    loading->answer(loading->find(read(1)), catalog(c.path, fresh()));
    runPendingEvents();
    EXPECT_EQ(model->mailboxesByAccount().at(uuid(1)).mailboxes[0].displayName, c.path);
    std::vector<std::string> expected{read(1)};
    if (c.queries) expected.push_back("queryMessages ");
    EXPECT_EQ(*log, expected);
    EXPECT_EQ(model->messageListState(), ListState::loaded({item(1)}, std::nullopt));  // silent
  }
}

// Whoever synced (the scheduler, the INBOX watch, a save), the outcome reaches the account's status, the shown
// list's status and the exit address: down with the route, looked up again once it is back.
TEST_F(Accounts, ASyncOutcomeFromAnywhereReachesStatusesAndTheExitAddress) {
  using Status = MailWorkspaceRefreshStatus;
  // Builds the status of a sync that fell back to the cache, its reason given as a text key with
  // one argument. The key tells the failures apart: node down, sign-in refused, server silent
  // behind the node.
  const auto fallback = [](std::string_view key, std::string argument) {
    return Status::cacheFallback(DeferredLocalizedText::localized(std::string(key), {std::move(argument)}));
  };
  const Status dead = fallback(proxyUnreachableReasonKey, "Node A");
  const Status refused = fallback(signInRefusedReasonKey, "NO");
  const Status offline = Status::cacheFallback(DeferredLocalizedText::localized("connect failed: %@", {"reset"}));
  const Status serverSilent = Status::cacheFallback(
      DeferredLocalizedText::localized(std::string(serverSilentThroughProxyReasonKey), {"imap.test", "Node A"}));
  struct Case {
    const char* name;
    Status status;
    AccountPublicIPState exitBefore;
    bool looksUpAgain;
    AccountPublicIPState exitAfter;  // before a lookup answers
  };
  // A dead node makes the address unavailable without asking. A sync or a refusal shows that the
  // route works, so the address is asked for only when it is unknown. A plain connect failure
  // changes nothing. A server silent behind the node has the address asked for either way, but
  // without showing loading.
  const Case cases[] = {
      {"node down: the address is unknown", dead, AccountPublicIPState::available("203.0.113.7"), false,
       AccountPublicIPState::unavailable()},
      {"node back: looked up again", Status::synced(), AccountPublicIPState::unavailable(), true,
       AccountPublicIPState::loading()},
      {"a refusal came through the route", refused, AccountPublicIPState::unavailable(), true,
       AccountPublicIPState::loading()},
      {"server down: the route tells nothing", offline, AccountPublicIPState::available("203.0.113.7"), false,
       AccountPublicIPState::available("203.0.113.7")},
      {"a known address is not asked again", Status::synced(), AccountPublicIPState::available("203.0.113.7"), false,
       AccountPublicIPState::available("203.0.113.7")},
      // Tried again every few seconds while the server fails: what was shown stays until the lookup answers.
      {"server behind the node silent: the address is asked again", serverSilent,
       AccountPublicIPState::available("203.0.113.7"), true, AccountPublicIPState::available("203.0.113.7")},
      {"server behind the node silent, the exit unknown", serverSilent, AccountPublicIPState::unavailable(), true,
       AccountPublicIPState::unavailable()},
  };
  useAccounts({1, 2});
  model->setAccountScope(AccountScope::account(uuid(1)));
  model->startObservingLiveUpdates(*center);
  runPendingEvents();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    model->setPublicIPState(uuid(1), c.exitBefore);
    // Each case starts from a result that holds only account 2 as synced, so an entry of account 1
    // can come only from this case's notification.
    model->setLastAggregateRefreshResult(MailRefreshAggregateResult{{uuid(2)}, {}, {}, {}});
    log->clear();
    center->post(std::string(didSyncMailboxNotification), mailboxSyncUserInfo(uuid(1), "INBOX", c.status));
    awaitCall(read(1));
    EXPECT_EQ(model->accountSyncStatuses().at(uuid(1)), c.status);
    EXPECT_EQ(std::count(log->begin(), log->end(), lookUp(1)), c.looksUpAgain ? 1 : 0);
    EXPECT_EQ(model->publicIPStatesByAccount().at(uuid(1)), c.exitAfter);
    // The shown INBOX of the scoped account tells this outcome; the other account's entry stays.
    auto expected = MailRefreshAggregateResult{{uuid(2)}, {}, {}, {}};
    // The expected value is made with the same function that merges one account's outcome into a
    // result. This checks that the outcome was merged and the rest kept, not the merging rules
    // themselves.
    expected = withAccountOutcome(expected, uuid(1), c.status);
    EXPECT_EQ(model->lastAggregateRefreshResult(), expected);
    loading->answer(loading->find(read(1)), catalog("INBOX", fresh()));
    runPendingEvents();
  }
  // A late address of the route that went down is dropped.
  model->setPublicIPState(uuid(1), AccountPublicIPState::available("203.0.113.7"));
  model->refreshPublicIP(uuid(1));
  log->clear();
  center->post(std::string(didSyncMailboxNotification), mailboxSyncUserInfo(uuid(1), "INBOX", dead));
  awaitCall(read(1));
  // The lookup was started before the node was reported down and answers only now; its address
  // must not replace the unavailable state.
  loading->answer(loading->find(lookUp(1)), std::string("198.51.100.1"));
  runPendingEvents();
  EXPECT_EQ(model->publicIPStatesByAccount().at(uuid(1)), AccountPublicIPState::unavailable());
}

// A lookup of the exit address that starts while the account's node is known not to answer (a rotation's, a
// window's) detects nothing: the address reads unavailable until the lookup answers, and its answer tells.
TEST_F(Accounts, AnExitLookupWhileTheNodeIsKnownDownReadsUnavailableUntilItAnswers) {
  useAccounts({1, 2});
  model->startObservingLiveUpdates(*center);
  runPendingEvents();
  const auto dead = MailWorkspaceRefreshStatus::cacheFallback(
      DeferredLocalizedText::localized(std::string(proxyUnreachableReasonKey), {"Node A"}));
  log->clear();
  center->post(std::string(didSyncMailboxNotification), mailboxSyncUserInfo(uuid(1), "INBOX", dead));
  awaitCall(read(1));
  loading->answer(loading->find(read(1)), catalog("INBOX", fresh()));
  runPendingEvents();
  ASSERT_EQ(model->publicIPStatesByAccount().at(uuid(1)), AccountPublicIPState::unavailable());

  // The failing round goes first because it leaves the address unavailable, which is what the
  // second round has to start from. An answer in the first round would make the address available
  // and spoil the next check.
  for (const bool answers : {false, true}) {
    SCOPED_TRACE(answers ? "the node answers again" : "the node still does not answer");
    log->clear();
    model->refreshPublicIP(uuid(1));
    awaitCall(lookUp(1));
    EXPECT_EQ(model->publicIPStatesByAccount().at(uuid(1)), AccountPublicIPState::unavailable()) << "detecting";
    if (answers)
      loading->answer(loading->find(lookUp(1)), std::string("198.51.100.1"));
    else
      loading->fail(loading->find(lookUp(1)), std::make_exception_ptr(std::runtime_error("timed out")));
    runPendingEvents();
    EXPECT_EQ(model->publicIPStatesByAccount().at(uuid(1)),
              answers ? AccountPublicIPState::available("198.51.100.1") : AccountPublicIPState::unavailable());
  }
}

// A sync may end before the account list that names its account is read (the save of a new account, the first sync
// of a start): its outcome is told once the account is listed, so the row does not read "Not synced yet".
TEST_F(Accounts, ASyncOfAnAccountNotListedYetIsToldOnceItIsListed) {
  useAccounts({1});
  model->startObservingLiveUpdates(*center);
  runPendingEvents();
  center->post(std::string(didSyncMailboxNotification),
               mailboxSyncUserInfo(uuid(2), "INBOX", MailWorkspaceRefreshStatus::synced()));
  runPendingEvents();
  // The outcome is held back rather than shown for an unknown account; it turns up below with no
  // second sync notification.
  EXPECT_FALSE(model->accountSyncStatuses().contains(uuid(2)));
  log->clear();
  center->post(std::string(accountsDidUpdateNotification));
  answerAccounts({account(1), account(2)});
  runPendingEvents();
  ASSERT_TRUE(model->accountSyncStatuses().contains(uuid(2)));
  EXPECT_EQ(model->accountSyncStatuses().at(uuid(2)), MailWorkspaceRefreshStatus::synced());
  // Counts the single read alone: the batch read of a newly listed account has the plural name and
  // is another line.
  EXPECT_EQ(std::count(log->begin(), log->end(), read(2)), 1) << "the counts of the sync are read";
}

// In the scope of one account the other accounts' outcomes are not this view's: "partial" never comes of them.
TEST_F(Accounts, TheRefreshStateOfOneAccountsViewIsOfThatAccountAlone) {
  useAccounts({1, 2});
  MailRefreshAggregateResult result;
  result.succeededAccountIDs = {uuid(1)};
  result.cacheFallbackRecords = {{uuid(2), "timed out"}};
  // The result holds one success and one fallback and is not changed again: the state follows the
  // scope at the time of asking. Over all accounts that is partial, for account 1 all succeeded,
  // for account 2 all offline.
  model->setLastAggregateRefreshResult(result);
  EXPECT_EQ(model->aggregateRefreshState().kind, MailWorkspaceAggregateRefreshState::Kind::partial);
  model->setAccountScope(AccountScope::account(uuid(1)));
  EXPECT_EQ(model->aggregateRefreshState(), MailWorkspaceAggregateRefreshState::allSucceeded());
  model->setAccountScope(AccountScope::account(uuid(2)));
  EXPECT_EQ(model->aggregateRefreshState(), MailWorkspaceAggregateRefreshState::allOffline());
}

TEST_F(Accounts, NotificationsWithMissingOrWronglyTypedUserInfoAreSkipped) {
  useAccounts({1});
  model->startObservingAccountDeletions(*center);
  model->startObservingLiveUpdates(*center);
  model->startObservingLiveUpdates(*center);  // keeps one listener
  runPendingEvents();
  const std::string deleted(accountDidDeleteNotification);
  const std::string rotated(accountDidRotateNotification);
  const std::string reconciled(didReconcileMailboxNotification);
  const std::string id(notification_keys::accountID);
  const std::string path(notification_keys::mailboxPath);
  // In turn: no user info, an id given as text, empty user info, a reconcile without its path, and
  // a path that is a number. None may reach the loader.
  center->post(deleted);
  center->post(deleted, NotificationUserInfo{{id, uuid(1).text()}});
  center->post(rotated, NotificationUserInfo{});
  center->post(reconciled, NotificationUserInfo{{id, uuid(1)}});
  center->post(reconciled, NotificationUserInfo{{id, uuid(1)}, {path, std::int64_t{1}}});
  runPendingEvents();
  EXPECT_TRUE(log->empty());
  // A well-formed rotation at the end shows that the empty log above came from skipping and not
  // from listeners that had stopped. A second listener would have logged the lookup twice.
  center->post(rotated, NotificationUserInfo{{id, uuid(1)}});
  runPendingEvents();
  EXPECT_EQ(*log, (std::vector<std::string>{lookUp(1)}));  // one listener, still listening
}

TEST_F(Accounts, ListenersStopWithTheModel) {
  useAccounts({1});
  model->startObservingLiveUpdates(*center);
  model->startObservingAccountDeletions(*center);
  runPendingEvents();
  // The tasks are copied out first, since they can no longer be asked of the model once it is
  // gone. Both have to end by themselves after that.
  const auto live = *model->liveUpdateObservationTask();
  const auto deletions = *model->deletionObservationTask();
  model.reset();
  ASSERT_TRUE(runEventsUntil([&] { return live.isDone() && deletions.isDone(); }));
  center->post(std::string(accountsDidUpdateNotification));
  runPendingEvents();
  EXPECT_TRUE(log->empty());
}

TEST_F(Accounts, StopAllWorkEndsListenersLookupsAndTheReader) {
  useAccounts({1});
  model->startObservingLiveUpdates(*center);
  // An open lookup and a selected message give stopAllWork something to end besides the listener.
  model->refreshPublicIP(uuid(1));
  model->applySelection(item(1).summary.key, item(1));
  runPendingEvents();
  model->stopAllWork();
  EXPECT_FALSE(model->liveUpdateObservationTask());
  EXPECT_TRUE(model->publicIPLookupTasks().empty());
  // The cancelled lookup will not answer any more, so its state is settled as unavailable instead
  // of staying at loading.
  EXPECT_EQ(model->publicIPStatesByAccount().at(uuid(1)), AccountPublicIPState::unavailable());
  EXPECT_TRUE(model->automaticReadTasks().empty());
  EXPECT_FALSE(model->selectedMessageKey());
  EXPECT_TRUE(loading->wasCancelled(loading->find(lookUp(1))));
  log->clear();
  center->post(std::string(accountsDidUpdateNotification));
  runPendingEvents();
  EXPECT_TRUE(log->empty());
}

TEST_F(Accounts, ANotifiedMessageIsSelectedUnlessTheUserSelectsFirst) {
  useAccounts({1});
  const auto key = item(5).summary.key;
  model->updateSearchText("x");
  auto ignored =
      model->openNotifiedMessage(MessageKey(MailboxKey(uuid(1), MailboxNamespaceKind::personal, "Sent"), 7, 5));
  awaitTask(ignored);
  EXPECT_EQ(model->searchText(), "x");

  // The search text is still "x" only in the first round, so it is that round that shows the
  // search being cleared.
  for (const bool userSelects : {false, true}) {
    SCOPED_TRACE(userSelects);
    log->clear();
    auto task = model->openNotifiedMessage(key);
    EXPECT_EQ(model->accountScope(), AccountScope::account(uuid(1)));
    EXPECT_EQ(model->mailboxTarget(), MailboxTarget::physical(inbox(1)));
    EXPECT_FALSE(model->searchText());
    // The user's choice comes while the catalog read is open. The task then ends after that read
    // alone, without a query or a load of the message, and message 6 stays selected.
    if (userSelects) model->applySelection(item(6).summary.key, std::nullopt);
    awaitCall(read(1));
    loading->answer(loading->find(read(1)), catalog("n", fresh()));
    if (!userSelects) {
      awaitCall("queryMessages ");
      // The page does not list message 5, so the notified message is loaded by its own key before
      // it is selected.
      loading->answer(loading->find("queryMessages "), page({1}, false));
      awaitCall("loadMessageItem " + key.id());
      loading->answer(loading->find("loadMessageItem " + key.id()), std::optional<AggregatedMessageItem>(item(5)));
    }
    awaitTask(task);
    EXPECT_EQ(model->selectedMessageKey(), userSelects ? item(6).summary.key : key);
  }
}

}  // namespace
}  // namespace tolvanic::workspace_test
