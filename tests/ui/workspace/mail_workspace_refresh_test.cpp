/*
 * Follows a refresh from the server's answer to the list read that ends it. A physical mailbox is
 * refreshed alone, an aggregate target refreshes all accounts, and the starred view only reads the
 * list again. After an answer the model records it, reads the stored catalogues, queries the list
 * silently and, for a single mailbox, may reload the catalogue from the server. Each step starts a
 * call that the test must answer before the next one appears, so the order of awaitCalls and
 * answer mirrors the order inside the model. A newer refresh or another target makes the older one
 * record nothing.
 */
#include "coordinator_faces/connect_failure_texts.h"
#include "ui/workspace/mail_workspace_aggregates.h"
#include "workspace_fixture.h"

namespace tolvanic::workspace_test {
namespace {

using Status = MailWorkspaceRefreshStatus;

// The log entry of reading an account's stored catalogue, which is a different call from
// refreshMailboxCatalog, the reload from the server.
std::string read(std::uint8_t n) { return "cachedMailboxCatalog " + uuid(n).text(); }

MailWorkspaceRefreshResult refreshed(Status status) { return MailWorkspaceRefreshResult{{}, std::move(status)}; }

MailRefreshAggregateResult succeeded(std::vector<Uuid> ids) {
  MailRefreshAggregateResult result;
  result.succeededAccountIDs = std::move(ids);
  return result;
}

class Refresh : public WorkspaceFixture {
 protected:
  // One account in scope, its INBOX the target, with the list of that mailbox loaded.
  void showInboxOf(std::uint8_t n) {
    useAccounts({n});
    model->setAccountScope(AccountScope::account(uuid(n)));
    model->selectMailboxTarget(MailboxTarget::physical(inbox(n)));
    // The count is read after the target was selected and still lacks the new query, which reaches
    // the loading only once events run. Counting from there lets the helper be used again on a
    // model that has already made calls.
    awaitCalls(loading->callCount() + 1);
    loading->answer(loading->callCount() - 1, page({1}, false));
    runPendingEvents();
    // Clears the log but not the call count: in the tests below log positions start with the
    // refresh, while call indexes go on from the earlier calls.
    log->clear();
  }

  // Answers the silent list read of the refresh.
  void answerQuery() {
    // The list is read after the stored catalogues, so the newest log entry has to be the query
    // before the newest call can be answered as a page.
    ASSERT_TRUE(runEventsUntil([&] { return !log->empty() && log->back().starts_with("queryMessages"); }));
    loading->answer(loading->callCount() - 1, page({1, 2}, false));
  }
};

TEST_F(Refresh, TheStarredViewAsksNoServerAndOnlyReadsTheListAgain) {
  useAccounts({1});
  model->selectMailboxTarget(MailboxTarget::virtualStarred());
  awaitCalls(1);
  loading->answer(0, page({1}, false));
  runPendingEvents();
  auto task = model->refreshMessages();
  EXPECT_EQ(model->messageListState(), ListState::loaded({item(1)}, std::nullopt));  // rows stay meanwhile
  awaitCalls(2);
  loading->answer(1, page({1, 2}, false));
  awaitTask(task);
  // The first entry comes from selecting the target, the second from the refresh. No catalogue was
  // read and no account was refreshed.
  EXPECT_EQ(*log, (std::vector<std::string>{"queryMessages ", "queryMessages "}));
  EXPECT_EQ(model->messageListState(), ListState::loaded({item(1), item(2)}, std::nullopt));
  EXPECT_FALSE(model->lastMessageRefreshStatus());
  EXPECT_FALSE(model->lastAggregateRefreshResult());
}

// A synced mailbox of the account in scope reloads the account's catalogue from the server only when it is stale,
// empty or the last catalogue refresh failed; a cache fallback never does, and is still recorded and re-read.
TEST_F(Refresh, APhysicalRefreshRecordsItsStatusAndReloadsACatalogueOnlyWhenItNeedsIt) {
  // The status is what the server refresh answers, the freshness belongs to the stored catalogue
  // read after it, and the last field says whether a reload must follow.
  struct Case {
    const char* name;
    Status status;
    MailboxCatalogFreshness freshness;
    bool lastCatalogueRefreshFailed;
    bool reloads;
  };
  const Case cases[] = {
      {"synced, fresh", Status::synced(), fresh(), false, false},
      {"synced, stale", Status::synced(), MailboxCatalogFreshness::stale(std::nullopt), false, true},
      {"synced, empty", Status::synced(), MailboxCatalogFreshness::empty(), false, true},
      {"synced, fresh, last refresh failed", Status::synced(), fresh(), true, true},
      {"cache fallback, stale", Status::cacheFallback(DeferredLocalizedText::localized("offline")),
       MailboxCatalogFreshness::stale(std::nullopt), false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    showInboxOf(1);
    if (c.lastCatalogueRefreshFailed) {
      model->setLastCatalogRefreshOutcome(MailboxCatalogRefreshOutcome{
          {}, MailboxCatalogRefreshStatus::failed(MailboxOperationFailure::offline), false});
    } else {
      // The cases share one model, so the failed outcome of an earlier case has to be removed or
      // it would cause a reload here.
      model->setLastCatalogRefreshOutcome(std::nullopt);
    }
    // Calls are counted from here: first is the mailbox refresh, first + 1 the stored catalogue,
    // first + 2 the list query and first + 3 the reload, if there is one.
    const std::size_t first = loading->callCount();
    auto task = model->refreshMessages();
    awaitCalls(first + 1);
    EXPECT_EQ(loading->argument<MailboxTarget>(first), MailboxTarget::physical(inbox(1)));
    loading->answer(first, refreshed(c.status));
    awaitCalls(first + 2);
    EXPECT_EQ(model->lastMessageRefreshStatus(), c.status);
    loading->answer(first + 1, catalog("stored", c.freshness));
    answerQuery();
    if (c.reloads) {
      awaitCalls(first + 4);
      EXPECT_EQ(log->back(), "refreshMailboxCatalog " + uuid(1).text());
      // The reload is answered with a failure, so the catalogue read before stays in place and the
      // freshness check at the end holds for all cases.
      loading->answer(first + 3, MailboxCatalogRefreshOutcome{
                                     {}, MailboxCatalogRefreshStatus::failed(MailboxOperationFailure::offline)});
    }
    awaitTask(task);
    // Refresh, stored catalogue and list query make three entries; the reload is the fourth.
    EXPECT_EQ(log->size(), c.reloads ? 4u : 3u);
    EXPECT_EQ((*log)[1], read(1));
    EXPECT_EQ(model->mailboxesByAccount().at(uuid(1)).freshness, c.freshness);
  }
}

TEST_F(Refresh, AnAggregateRefreshReadsEveryStoredCatalogueAndNeverRefreshesOne) {
  useAccounts({1, 2});
  auto task = model->refreshMessages();
  awaitCalls(1);
  EXPECT_EQ(log->back(), "refreshAllAccounts inbox");
  // The accounts are answered as 2, 1 and the result keeps that order, but the catalogues are read
  // as 1, 2.
  loading->answer(0, succeeded({uuid(2), uuid(1)}));
  awaitCalls(2);
  EXPECT_EQ(model->lastAggregateRefreshResult(), succeeded({uuid(2), uuid(1)}));
  EXPECT_EQ(model->aggregateRefreshState(), MailWorkspaceAggregateRefreshState::allSucceeded());
  // An empty catalogue would make a single-mailbox refresh reload it from the server. Here both
  // are empty and the log still ends with the list query.
  loading->answer(1, catalog("one", MailboxCatalogFreshness::empty()));
  awaitCalls(3);
  loading->answer(2, catalog("two", MailboxCatalogFreshness::empty()));
  answerQuery();
  awaitTask(task);
  EXPECT_EQ(*log, (std::vector<std::string>{"refreshAllAccounts inbox", read(1), read(2), "queryMessages "}));
  EXPECT_EQ(model->mailboxesByAccount().size(), 2u);
}

TEST_F(Refresh, ATargetChangedWhileARefreshRunsAppliesNothing) {
  showInboxOf(1);
  auto task = model->refreshMessages();
  awaitCalls(2);
  // Call 0 loaded the list and call 1 is the refresh. The new target cancels the refresh and makes
  // call 2, its own list query.
  model->selectAggregateRole(AggregatableMailboxRole::inbox);
  EXPECT_TRUE(loading->wasCancelled(1));
  awaitCalls(3);  // the new target's list
  // The old refresh reports a success after all. It must neither record a status nor read a
  // catalogue, so the count stays at 3.
  loading->answer(1, refreshed(Status::synced()));
  awaitTask(task);
  EXPECT_FALSE(model->lastMessageRefreshStatus());
  EXPECT_FALSE(model->lastAggregateRefreshResult());
  EXPECT_EQ(loading->callCount(), 3u);
}

TEST_F(Refresh, OfTwoRefreshesStartedBackToBackOnlyTheSecondIsRecorded) {
  useAccounts({1, 2});
  auto first = model->refreshMessages();
  awaitCalls(1);
  auto second = model->refreshMessages();
  awaitCalls(2);
  // The second refresh answers first and goes on to its catalogue read, call 2. The older answer
  // then arrives in the middle of that work and must not replace the recorded result.
  loading->answer(1, succeeded({uuid(2)}));
  awaitCalls(3);
  loading->answer(0, succeeded({uuid(1)}));
  awaitTask(first);
  EXPECT_EQ(model->lastAggregateRefreshResult(), succeeded({uuid(2)}));
  EXPECT_EQ(loading->callCount(), 3u);  // the first asks for no catalogue
  // Calls 2 and 3 are the catalogue reads of the second refresh, which carries on undisturbed.
  loading->answer(2, catalog("one", fresh()));
  awaitCalls(4);
  loading->answer(3, catalog("two", fresh()));
  answerQuery();
  awaitTask(second);
  EXPECT_EQ(model->lastAggregateRefreshResult(), succeeded({uuid(2)}));
}

// An account's activation told a refused sign-in; the later all-accounts refresh met its proxy down. The list tells
// the later one: the earlier status is over, and the refresh's one shared reason is the proxy's.
// The model keeps the single-mailbox status as it came; the list tells the all-accounts refresh that followed.
TEST_F(Refresh, AnAllAccountsRefreshLeavesTheSingleMailboxStatusAndTheListTellsItsOwn) {
  useAccounts({1});
  const auto refused = DeferredLocalizedText::localized(std::string(signInRefusedReasonKey), {"NO"});
  const auto unreachable = DeferredLocalizedText::localized(std::string(proxyUnreachableReasonKey), {"Node A"});
  // Stands for what an earlier refresh of a single mailbox left behind.
  model->setLastMessageRefreshStatus(Status::cacheFallback(refused));
  auto task = model->refreshMessages();
  awaitCalls(1);
  MailRefreshAggregateResult result;
  // A record carries its reason as a serialized string. sharedFallbackReason has to give back an
  // equal text, the argument "Node A" included.
  result.cacheFallbackRecords = {{uuid(1), unreachable.serializedString()}};
  loading->answer(0, result);
  awaitCalls(2);
  EXPECT_EQ(model->lastMessageRefreshStatus(), Status::cacheFallback(refused)) << "an all-accounts refresh touched it";
  // The model still holds the refusal, so it is this function that keeps it out of the list once
  // there is an all-accounts result.
  EXPECT_FALSE(listedRefreshStatus(model->lastMessageRefreshStatus(), model->lastAggregateRefreshResult()))
      << "the list still tells the earlier refusal";
  // The only account fell back to its cache, which is enough for the whole refresh to count as
  // offline.
  EXPECT_EQ(model->aggregateRefreshState(), MailWorkspaceAggregateRefreshState::allOffline());
  EXPECT_EQ(sharedFallbackReason(model->lastAggregateRefreshResult()), std::optional(unreachable));
  loading->answer(1, catalog("one", fresh()));
  answerQuery();
  awaitTask(task);

  // Reasons that differ, or an account that synced, share none.
  result.cacheFallbackRecords.push_back({uuid(2), refused.serializedString()});
  // Two records, one for the proxy and one for the sign-in, so there is no single reason to show.
  EXPECT_FALSE(sharedFallbackReason(result));
  // Back to the one proxy record, this time next to an account that synced: the reason no longer
  // holds for all accounts.
  result.cacheFallbackRecords.pop_back();
  result.succeededAccountIDs = {uuid(2)};
  EXPECT_FALSE(sharedFallbackReason(result));
}

}  // namespace
}  // namespace tolvanic::workspace_test
