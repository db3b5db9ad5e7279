/*
 * Drives the message list of the workspace model: first pages, next pages, search, filter, sort
 * and target changes. An intent decides what a query does to the list: a visible reset shows
 * loading at once, a silent reset keeps the rows until its page lands, and a next page appends to
 * them. A newer query cancels the one before it, whose late answer is then ignored. Tests answer
 * the fake loading by call index, and search tests also move a fake clock, so awaitCalls and
 * runPendingEvents have to come before the checks that depend on them.
 */
#include <QSignalSpy>
#include <functional>

#include "support/url_error.h"
#include "workspace_fixture.h"

namespace tolvanic::workspace_test {
namespace {

class MessageList : public WorkspaceFixture {
 protected:
  // Gives the query that was passed to the loading in the call with this index, for checking what
  // the model asked.
  const MessageQuery& query(std::size_t index) const { return loading->argument<MessageQuery>(index); }

  // One account in scope, its first page {1, 2} loaded with a next cursor.
  void loadFirstPage() {
    useAccounts({1});
    model->runMessageQuery(Intent::resetVisible());
    awaitCalls(1);
    loading->answer(0, page({1, 2}, true));
    runPendingEvents();
    ASSERT_EQ(model->messageListState(), ListState::loaded({item(1), item(2)}, cursorAt(2)));
  }

  // Lets the debounce of the latest keystroke start its sleep.
  void awaitDebounceSleep() {
    // The clock may only be advanced once the sleep has begun, or the time would not count towards
    // it. Exactly one sleeper also means that the sleep of the keystroke before has ended.
    ASSERT_TRUE(runEventsUntil([&] { return clock.sleeperCount() == 1; }));
  }
};

TEST_F(MessageList, AFirstPageIsAskedFromTheStateOfTheModelAndReplacesTheList) {
  useAccounts({1});
  model->setAccountScope(AccountScope::account(uuid(1)));
  model->setSearchText("invoice");
  model->setFilter(MessageFilter::unread);
  model->setSort(MessageSort::oldestFirst);
  // A selection and a loaded row are put in place so that the checks below can see the target
  // change drop both.
  model->setSelectedMessageKey(item(5).summary.key);
  model->setMessageListState(ListState::loaded({item(5)}, std::nullopt));
  // Selecting the target must raise this by exactly one, along with clearing the selection and the
  // body.
  const auto bodyGeneration = model->bodyGuard().generation();

  model->selectMailboxTarget(MailboxTarget::physical(inbox(1)));
  EXPECT_EQ(model->messageListState(), ListState::loading());
  EXPECT_FALSE(model->selectedMessageKey());
  EXPECT_EQ(model->bodyState(), MailWorkspaceBodyState::idle());
  EXPECT_EQ(model->bodyGuard().generation(), bodyGeneration + 1);
  awaitCalls(1);
  const auto& asked = query(0);
  EXPECT_EQ(asked.scope, AccountScope::account(uuid(1)));
  EXPECT_EQ(asked.target, MailboxTarget::physical(inbox(1)));
  EXPECT_EQ(asked.searchText, "invoice");
  EXPECT_EQ(asked.filter, MessageFilter::unread);
  EXPECT_EQ(asked.sort, MessageSort::oldestFirst);
  EXPECT_FALSE(asked.cursor);
  EXPECT_EQ(asked.limit, 100);

  loading->answer(0, page({1, 2}, true));
  runPendingEvents();
  EXPECT_EQ(model->messageListState(), ListState::loaded({item(1), item(2)}, cursorAt(2)));
  EXPECT_EQ(model->messageListChange(), MailWorkspaceMessageListChange::reset());
  EXPECT_EQ(model->currentPage(), 1);
  EXPECT_FALSE(model->isLoadingNextPage());
}

TEST_F(MessageList, FiveKeystrokesWithinTheDebounceMakeOneQueryAfterTheLast) {
  useAccounts({1});
  for (const char* text : {"h", "he", "hel", "hell"}) {
    model->updateSearchText(text);
    awaitDebounceSleep();
    clock.advance(std::chrono::milliseconds(200));  // 800 ms in all: each keystroke restarts the wait
    runPendingEvents();
  }
  model->updateSearchText("hello");
  awaitDebounceSleep();
  // The debounce is 250 ms: 249 ms after the last keystroke the log is still empty, and one more
  // millisecond sends the query. The empty log also shows that none of the four earlier keystrokes
  // asked anything.
  clock.advance(std::chrono::milliseconds(249));
  runPendingEvents();
  EXPECT_TRUE(log->empty());

  clock.advance(std::chrono::milliseconds(1));
  awaitCalls(1);
  EXPECT_EQ(*log, std::vector<std::string>{"queryMessages hello"});
  EXPECT_EQ(model->messageListState(), ListState::loading());
  EXPECT_FALSE(model->searchDebounceTask());  // the query clears it
}

TEST_F(MessageList, SearchTextIsTrimmedBlankBecomesNoneAndEveryEditQueriesOnce) {
  useAccounts({1});
  // What is typed and what the model stores and asks for. Text of white space alone is stored as
  // no text, the same as when none is given.
  struct Case {
    std::optional<std::string> typed;
    std::optional<std::string> stored;
  };
  const Case cases[] = {
      {"  padded\n", "padded"},
      {"padded", "padded"},  // unchanged text still queries
      {" \t\n ", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  std::size_t calls = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed.value_or("<none>"));
    model->updateSearchText(c.typed);
    EXPECT_EQ(model->searchText(), c.stored);
    awaitDebounceSleep();
    clock.advance(MailWorkspaceViewModel::defaultSearchDebounceInterval);
    // One more call for each edit, so the query of the current case has index calls - 1. An edit
    // that was skipped because its text had not changed would leave this waiting.
    awaitCalls(++calls);
    EXPECT_EQ(query(calls - 1).searchText, c.stored);
  }
}

// The production sleeper (a monotonic timer) on the GUI executor: the same five quick edits give one query.
TEST_F(MessageList, TheRealTimerDebouncesOnTheGuiThread) {
  // A second model on the fixture's loading, so its query lands in the same log. It gets a wait of
  // 20 ms to keep the test short, as real time passes here.
  MailWorkspaceViewModel real(loading, nullptr, std::chrono::milliseconds(20), gui.executor());
  real.setAccounts({account(1)});
  for (const char* text : {"w", "wo", "wor", "word", "words"}) real.updateSearchText(text);
  awaitCalls(1);
  EXPECT_EQ(*log, std::vector<std::string>{"queryMessages words"});
  EXPECT_FALSE(real.searchDebounceTask());
}

TEST_F(MessageList, FilterAndSortAlwaysQueryTheFirstPageAgainAndLeaveStatusesAlone) {
  loadFirstPage();
  // Set beforehand to show that filter and sort leave the status in place, whereas selecting
  // another target clears it.
  model->setLastMessageRefreshStatus(MailWorkspaceRefreshStatus::synced());
  // The filter and sort are those the query must carry after the change. The cases run on one
  // model and build on each other: starred, set by the second, is still expected in the third and
  // fourth.
  struct Case {
    const char* name;
    std::function<void(MailWorkspaceViewModel&)> change;
    MessageFilter filter;
    MessageSort sort;
  };
  const Case cases[] = {
      {"same filter", [](auto& m) { m.applyFilter(MessageFilter::none); }, MessageFilter::none,
       MessageSort::newestFirst},
      {"new filter", [](auto& m) { m.applyFilter(MessageFilter::starred); }, MessageFilter::starred,
       MessageSort::newestFirst},
      {"same sort", [](auto& m) { m.applySort(MessageSort::newestFirst); }, MessageFilter::starred,
       MessageSort::newestFirst},
      {"new sort", [](auto& m) { m.applySort(MessageSort::oldestFirst); }, MessageFilter::starred,
       MessageSort::oldestFirst},
  };
  // Starts at 1 because loadFirstPage has already made call 0. The queries in the loop are not
  // answered, so the list stays in loading and each change replaces a query that is still running.
  std::size_t calls = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.change(*model);
    EXPECT_EQ(model->messageListState(), ListState::loading());
    awaitCalls(++calls);
    EXPECT_EQ(query(calls - 1).filter, c.filter);
    EXPECT_EQ(query(calls - 1).sort, c.sort);
    EXPECT_FALSE(query(calls - 1).cursor);
  }
  EXPECT_EQ(model->lastMessageRefreshStatus(), MailWorkspaceRefreshStatus::synced());
}

TEST_F(MessageList, ANextPageIsAppendedInPlaceAndAskedOnlyWhenOneCanBe) {
  loadFirstPage();
  model->loadNextPage();
  EXPECT_TRUE(model->isLoadingNextPage());
  EXPECT_EQ(model->messageListState(), ListState::loaded({item(1), item(2)}, cursorAt(2)));  // rows stay
  model->loadNextPage();                                                                     // already loading
  awaitCalls(2);
  EXPECT_EQ(query(1).cursor, cursorAt(2));

  loading->answer(1, page({3}, false));
  runPendingEvents();
  EXPECT_EQ(model->messageListState(), ListState::loaded({item(1), item(2), item(3)}, std::nullopt));
  // Two rows were there and one was added after them. The change says so instead of reporting a
  // reset, as a first page does.
  EXPECT_EQ(model->messageListChange(), MailWorkspaceMessageListChange::rowsAppended(2, 1));
  EXPECT_EQ(model->currentPage(), 2);
  EXPECT_FALSE(model->isLoadingNextPage());

  model->loadNextPage();  // the last page came
  for (auto state : {ListState::loading(), ListState::failed(MailboxOperationFailure::offline), ListState::idle()}) {
    model->setMessageListState(state);
    model->loadNextPage();  // nothing loaded
  }
  // Lets a query that should not have been started reach the loading, so that the count of 2 means
  // something: call 0 for the first page and call 1 for the next one.
  runPendingEvents();
  EXPECT_EQ(loading->callCount(), 2u);
}

TEST_F(MessageList, AFailedNextPageKeepsRowsAndCursorAndARetryAsksTheSameCursor) {
  loadFirstPage();
  model->loadNextPage();
  awaitCalls(2);
  // A lost connection is reported as offline. The failure ends the loading flag but does not raise
  // the page number, and the rows keep their cursor for the retry.
  loading->fail(1, std::make_exception_ptr(UrlError(UrlErrorCode::notConnectedToInternet)));
  runPendingEvents();
  EXPECT_EQ(model->messageListState(), ListState::loaded({item(1), item(2)}, cursorAt(2)));
  EXPECT_EQ(model->lastListQueryFailure(), MailboxOperationFailure::offline);
  EXPECT_FALSE(model->isLoadingNextPage());
  EXPECT_EQ(model->currentPage(), 1);

  model->loadNextPage();
  awaitCalls(3);
  EXPECT_EQ(query(2).cursor, cursorAt(2));
  loading->answer(2, page({3}, false));
  runPendingEvents();
  EXPECT_FALSE(model->lastListQueryFailure());  // cleared by the next success
  EXPECT_EQ(model->currentPage(), 2);
}

TEST_F(MessageList, OnlyAVisibleFirstPageShowsItsFailureInPlaceOfTheList) {
  loadFirstPage();
  // The rows stay visible during a silent reset, so its failure is only noted in
  // lastListQueryFailure. The visible reset further down has already replaced them with loading,
  // so there the failure becomes the list state.
  model->runMessageQuery(Intent::silentReset());
  awaitCalls(2);
  loading->fail(1, std::make_exception_ptr(std::runtime_error("disk I/O error")));
  runPendingEvents();
  EXPECT_EQ(model->messageListState(), ListState::loaded({item(1), item(2)}, cursorAt(2)));
  EXPECT_EQ(model->lastListQueryFailure(), MailboxOperationFailure::unknown);

  model->runMessageQuery(Intent::resetVisible());
  awaitCalls(3);
  // A timeout counts as offline just like a missing connection, while the plain runtime error
  // above is unknown.
  loading->fail(2, std::make_exception_ptr(UrlError(UrlErrorCode::timedOut)));
  runPendingEvents();
  EXPECT_EQ(model->messageListState(), ListState::failed(MailboxOperationFailure::offline));
}

TEST_F(MessageList, ANextPageAndASilentFirstPageSupersedeEachOther) {
  loadFirstPage();
  model->runMessageQuery(Intent::silentReset());
  awaitCalls(2);
  model->loadNextPage();
  awaitCalls(3);
  EXPECT_TRUE(loading->wasCancelled(1));
  // The superseded silent page answers first. If it were applied, the list would lose rows 1 and 2
  // and the next page would be appended to row 9.
  loading->answer(1, page({9}, false));
  loading->answer(2, page({3}, false));
  runPendingEvents();
  EXPECT_EQ(model->messageListState(), ListState::loaded({item(1), item(2), item(3)}, std::nullopt));

  // Puts the cursor back for the second half. The page {3} was the last one, and without a cursor
  // loadNextPage asks nothing.
  model->setMessageListState(ListState::loaded({item(1), item(2)}, cursorAt(2)));
  model->loadNextPage();
  awaitCalls(4);
  model->runMessageQuery(Intent::silentReset());
  awaitCalls(5);
  EXPECT_TRUE(loading->wasCancelled(3));
  EXPECT_TRUE(model->isLoadingNextPage());  // until the silent page lands
  // Now the winner answers first and the superseded next page comes late: {3} must not be appended
  // to {9}, nor raise the page number to 2.
  loading->answer(4, page({9}, false));
  loading->answer(3, page({3}, false));
  runPendingEvents();
  EXPECT_EQ(model->messageListState(), ListState::loaded({item(9)}, std::nullopt));
  EXPECT_EQ(model->currentPage(), 1);
  EXPECT_FALSE(model->isLoadingNextPage());
}

TEST_F(MessageList, ATargetTheScopeRefusesIsIgnored) {
  useAccounts({1, 2});
  struct Case {
    const char* name;
    AccountScope scope;
    MailboxKey mailbox;
  };
  const Case cases[] = {
      {"any mailbox while all accounts are shown", AccountScope::allAccounts(), inbox(1)},
      {"a mailbox of another account", AccountScope::account(uuid(1)), inbox(2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    model->setAccountScope(c.scope);
    // The spies also catch a signal sent without a change of value, which comparing the target
    // before and after would miss.
    QSignalSpy target(model.get(), SIGNAL(mailboxTargetChanged()));
    QSignalSpy list(model.get(), SIGNAL(messageListStateChanged()));
    // An unchanged generation shows that the refused target neither started a query nor made a
    // running one stale.
    const auto queryGeneration = model->queryGuard().generation();
    model->selectMailboxTarget(MailboxTarget::physical(c.mailbox));
    EXPECT_EQ(model->mailboxTarget(), MailboxTarget::aggregate(AggregatableMailboxRole::inbox));
    EXPECT_EQ(model->queryGuard().generation(), queryGeneration);
    EXPECT_EQ(target.count() + list.count(), 0);
  }
  runPendingEvents();
  EXPECT_TRUE(log->empty());
}

TEST_F(MessageList, WithoutAccountsEveryQueryIsIdleAndAsksNothing) {
  // Starts from loading so that the step to idle can be seen.
  model->setMessageListState(ListState::loading());
  model->runMessageQuery(Intent::resetVisible());
  EXPECT_EQ(model->messageListState(), ListState::idle());
  model->selectAggregateRole(AggregatableMailboxRole::sent);
  model->applyFilter(MessageFilter::unread);
  model->applySort(MessageSort::oldestFirst);
  model->updateSearchText("x");
  awaitDebounceSleep();
  clock.advance(MailWorkspaceViewModel::defaultSearchDebounceInterval);
  // Set to loading once more for the silent reset: with accounts it leaves the list state alone
  // while it asks, but without them it has to end in idle too.
  model->setMessageListState(ListState::loading());
  model->runMessageQuery(Intent::silentReset());
  runPendingEvents();
  EXPECT_TRUE(log->empty());
  EXPECT_EQ(model->messageListState(), ListState::idle());
  EXPECT_EQ(model->mailboxTarget(), MailboxTarget::aggregate(AggregatableMailboxRole::sent));
}

// A next page superseded by a query that asks nothing (the accounts went away) must not leave the flag set, or
// paging would stay refused.
TEST_F(MessageList, AQueryThatAsksNothingStillEndsAWaitingNextPage) {
  loadFirstPage();
  model->loadNextPage();
  awaitCalls(2);
  // Call 1 is left unanswered, so the flag cannot be cleared by its own page. The silent reset has
  // to do it although it makes no call itself.
  model->setAccounts({});
  model->runMessageQuery(Intent::silentReset());
  runPendingEvents();
  EXPECT_EQ(model->messageListState(), ListState::idle());
  EXPECT_FALSE(model->isLoadingNextPage());
}

TEST_F(MessageList, SelectingATargetStopsListWorkAndTheRefreshWithoutAskingTheServer) {
  loadFirstPage();
  // The status and the failure are filled in so that the checks after the selection can see them
  // cleared.
  model->setLastMessageRefreshStatus(MailWorkspaceRefreshStatus::synced());
  model->setLastListQueryFailure(MailboxOperationFailure::offline);
  model->refreshMessages();  // aggregate inbox: a refresh of every account
  awaitCalls(2);
  // The text is stored at once and only its query waits. Selecting the target drops that wait, yet
  // its own list query carries the text, which is why the log ends with "queryMessages pending".
  model->updateSearchText("pending");
  awaitDebounceSleep();

  model->selectAggregateRole(AggregatableMailboxRole::sent);
  EXPECT_TRUE(loading->wasCancelled(1));
  // The sleep itself has to end, not just the model's hold on the task; otherwise a second query
  // would follow for the same text.
  EXPECT_EQ(clock.sleeperCount(), 0u);
  EXPECT_FALSE(model->searchDebounceTask());
  EXPECT_FALSE(model->lastMessageRefreshStatus());
  EXPECT_FALSE(model->lastAggregateRefreshResult());
  EXPECT_FALSE(model->lastListQueryFailure());
  awaitCalls(3);
  EXPECT_EQ(log->back(), "queryMessages pending");  // the list query only
  EXPECT_EQ(query(2).target, MailboxTarget::aggregate(AggregatableMailboxRole::sent));

  // The cancelled refresh still answers with a success. Its result must not be recorded, and the
  // count of 3 shows that it goes on to no catalogue read either.
  MailRefreshAggregateResult late;
  late.succeededAccountIDs = {uuid(1)};
  loading->answer(1, late);
  runPendingEvents();
  EXPECT_FALSE(model->lastAggregateRefreshResult());
  EXPECT_EQ(loading->callCount(), 3u);
}

}  // namespace
}  // namespace tolvanic::workspace_test
