/*
 * Checks the mail workspace view model against a scripted loader: the state it starts with, which
 * writes signal, which values it derives, and what becomes of query answers that come late, fail
 * or outlive the model. The query tests share one path. A helper starts a fenced task, the GUI
 * loop runs until the loader has logged the call, the test answers that call by its index, and the
 * loop runs again until the task is done. Only then is the list state compared. Answering before
 * the call has arrived would throw, because the loader looks calls up by index.
 */
#include "ui/workspace/mail_workspace_view_model.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include "workspace_fixture.h"

namespace tolvanic::workspace_test {
namespace {

// The two modes differ on purpose: a model that returned one of them for both getters would pass
// with equal modes but fails with these.
class FixedLayout final : public MailWorkspaceAccountPaneLayoutProviding {
 public:
  MailWorkspaceAccountPaneMode preferredMode() const override { return MailWorkspaceAccountPaneMode::expanded; }
  MailWorkspaceAccountPaneMode effectiveMode() const override { return MailWorkspaceAccountPaneMode::compact; }
};

// GoogleTest builds a new fixture object for each test, so every test has its own model, loader
// and log, and its call indexes start at 0.
class WorkspaceModel : public WorkspaceFixture {
 protected:
  // A first-page query as the list's operations start it: fence, show loading, fetch, apply or fail.
  TaskHandle<void> startQuery(const std::string& search) {
    // This is what moves the generation on, by one for each query: two calls of this helper leave
    // it at 2. It has to come before the task starts, so that the task belongs to the new
    // generation and not to the one being replaced.
    model->queryGuard().advance();
    // Apply or fail replaces this state when the answer comes. An answer that is dropped replaces
    // nothing, so whoever supersedes the query has to write the next state.
    model->setMessageListState(ListState::loading());
    // The search text is captured by value because the work may run after this function has
    // returned, when a reference to the parameter would dangle. The lambda is no coroutine itself:
    // it passes the query by value and hands back the loader's awaitable, so nothing refers to its
    // locals afterwards.
    auto work = [search](MailWorkspaceLoading& source, CancellationToken token) {
      MessageQuery query(MessageFilter::none, MessageSort::newestFirst, std::nullopt, 50);
      query.searchText = search;
      return source.queryMessages(query, token);
    };
    // The model comes in as a parameter and is not captured, so the task carries no reference of
    // its own to a model that may be destroyed before the answer arrives.
    auto apply = [](MailWorkspaceViewModel& m, MessagePage result) {
      m.setMessageListState(ListState::loaded(std::move(result.items), result.nextCursor));
    };
    // The failure is already classified here: a thrown CancellationError arrives as cancelled, a
    // std::runtime_error as unknown.
    auto fail = [](MailWorkspaceViewModel& m, MailboxOperationFailure failure) {
      m.setMessageListState(ListState::failed(failure));
    };
    return model->startFencedTask(&MailWorkspaceViewModel::queryGuard, std::move(work), std::move(apply),
                                  std::move(fail));
  }
};

TEST_F(WorkspaceModel, StartsWithItsInitialStateAndAsksTheLoaderNothing) {
  const auto& m = *model;
  EXPECT_TRUE(m.accounts().empty());
  EXPECT_EQ(m.accountScope(), AccountScope::allAccounts());
  EXPECT_FALSE(m.deletionObservationTask());
  EXPECT_FALSE(m.liveUpdateObservationTask());
  EXPECT_TRUE(m.mailboxesByAccount().empty());
  EXPECT_EQ(m.directoryState(), MailWorkspaceDirectoryState::idle());
  EXPECT_FALSE(m.lastCatalogRefreshOutcome());
  EXPECT_TRUE(m.publicIPStatesByAccount().empty());
  EXPECT_TRUE(m.publicIPLookupTasks().empty());
  EXPECT_TRUE(m.publicIPLookupGenerations().empty());
  EXPECT_EQ(m.mailboxTarget(), MailboxTarget::aggregate(AggregatableMailboxRole::inbox));
  EXPECT_EQ(m.messageListState(), ListState::idle());
  EXPECT_EQ(m.currentPage(), 0);
  EXPECT_FALSE(m.isLoadingNextPage());
  EXPECT_FALSE(m.searchText());
  EXPECT_EQ(m.filter(), MessageFilter::none);
  EXPECT_EQ(m.sort(), MessageSort::newestFirst);
  EXPECT_FALSE(m.searchDebounceTask());
  EXPECT_FALSE(m.lastMessageRefreshStatus());
  EXPECT_FALSE(m.lastAggregateRefreshResult());
  EXPECT_FALSE(m.lastListQueryFailure());
  EXPECT_FALSE(m.selectedMessageKey());
  EXPECT_FALSE(m.selectedMessageItem());
  EXPECT_FALSE(m.messageBody());
  EXPECT_TRUE(m.conversationMessages().empty());
  EXPECT_EQ(m.bodyState(), MailWorkspaceBodyState::idle());
  EXPECT_FALSE(m.isPerformingMessageMutation());
  EXPECT_FALSE(m.messageMutationFailure());
  EXPECT_TRUE(m.automaticReadTasks().empty());
  // The fixture passes the model's default interval, so this pins that default to 250 ms.
  EXPECT_EQ(m.searchDebounceInterval(), std::chrono::milliseconds(250));
  for (auto* guard : {&model->directoryGuard(), &model->messageRefreshGuard(), &model->queryGuard(),
                      &model->bodyGuard(), &model->messageMutationGuard()}) {
    EXPECT_EQ(guard->generation(), 0);
    EXPECT_FALSE(guard->task());
  }
  // Work that the constructor had queued would reach the loader only once the event loop runs, so
  // an empty log proves nothing before this.
  runPendingEvents();
  EXPECT_TRUE(log->empty());
}

// Each write is applied twice: the first with a new value signals once, the second with an equal value (by the
// property's own equality) signals nothing. Writes to "always" properties signal every time.
TEST_F(WorkspaceModel, EqualWritesSignalNothingAndEveryChangeSignalsOnce) {
  using Text = DeferredLocalizedText;
  // expectedSignals is the total after both writes, not the count for the second alone: 1 means
  // the second write was silent, 2 means it signalled too.
  struct Case {
    const char* name;
    // Holds the string made by SIGNAL(). A name that matches no signal gives a spy that counts
    // nothing, so the first expectation of the case fails.
    const char* signal;
    std::function<void(MailWorkspaceViewModel&)> first;
    std::function<void(MailWorkspaceViewModel&)> equal;
    int expectedSignals;
  };
  // Several rows pin what counts as equal. Localized and verbatim text with the same key are
  // equal, and so are the two UTF-8 spellings of é, one code point or e with a combining accent. A
  // failure and a cache fallback with the same text differ, and so do two loaded lists with the
  // same row when just one has a next cursor.
  const std::vector<Case> cases = {
      {"accounts", SIGNAL(accountsChanged()), [](auto& m) { m.setAccounts({account(1)}); },
       [](auto& m) { m.setAccounts({account(1)}); }, 1},
      {"scope", SIGNAL(accountScopeChanged()), [](auto& m) { m.setAccountScope(AccountScope::account(uuid(2))); },
       [](auto& m) { m.setAccountScope(AccountScope::account(uuid(2))); }, 1},
      {"refresh status", SIGNAL(lastMessageRefreshStatusChanged()),
       [](auto& m) { m.setLastMessageRefreshStatus(MailWorkspaceRefreshStatus::failure(Text::localized("k"))); },
       [](auto& m) { m.setLastMessageRefreshStatus(MailWorkspaceRefreshStatus::failure(Text::verbatim("k"))); }, 1},
      {"refresh status case", SIGNAL(lastMessageRefreshStatusChanged()),
       [](auto& m) { m.setLastMessageRefreshStatus(MailWorkspaceRefreshStatus::failure("k")); },
       [](auto& m) { m.setLastMessageRefreshStatus(MailWorkspaceRefreshStatus::cacheFallback("k")); }, 2},
      {"search text", SIGNAL(searchTextChanged()), [](auto& m) { m.setSearchText("caf\xC3\xA9"); },
       [](auto& m) { m.setSearchText("cafe\xCC\x81"); }, 1},
      {"list state", SIGNAL(messageListStateChanged()), [](auto& m) { m.setMessageListState(ListState::loading()); },
       [](auto& m) { m.setMessageListState(ListState::loading()); }, 1},
      {"list items", SIGNAL(messageListStateChanged()),
       [](auto& m) { m.setMessageListState(ListState::loaded({item(1)}, std::nullopt)); },
       [](auto& m) { m.setMessageListState(ListState::loaded({item(1)}, MessageCursor{})); }, 2},
      {"filter", SIGNAL(filterChanged()), [](auto& m) { m.setFilter(MessageFilter::unread); },
       [](auto& m) {
         // Spelled out flag by flag, this is the same value as MessageFilter::unread, so the write
         // is silent.
         m.setFilter(MessageFilter{true, false, false});
       },
       1},
      {"body", SIGNAL(bodyStateChanged()),
       [](auto& m) { m.setBodyState(MailWorkspaceBodyState::loading(item(3).summary.key)); },
       [](auto& m) { m.setBodyState(MailWorkspaceBodyState::loading(item(3).summary.key)); }, 1},
      {"mutation failure", SIGNAL(messageMutationFailureChanged()),
       [](auto& m) { m.setMessageMutationFailure(MailboxOperationFailure::offline); },
       [](auto& m) { m.setMessageMutationFailure(MailboxOperationFailure::offline); }, 1},
      {"aggregate result always", SIGNAL(lastAggregateRefreshResultChanged()),
       [](auto& m) { m.setLastAggregateRefreshResult(MailRefreshAggregateResult{}); },
       [](auto& m) { m.setLastAggregateRefreshResult(MailRefreshAggregateResult{}); }, 2},
      {"catalogue edit in place", SIGNAL(mailboxesByAccountChanged()),
       [](auto& m) { m.setMailboxCatalog(uuid(1), CachedMailboxCatalog{}); },
       [](auto& m) { m.setMailboxCatalog(uuid(1), CachedMailboxCatalog{}); }, 2},
      {"catalogue map write", SIGNAL(mailboxesByAccountChanged()),
       [](auto& m) {
         // Writing the whole map compares it with the stored one, so an equal map is silent. The
         // in-place edit of one account's catalogue in the row above signals even when the
         // catalogue is the same.
         m.setMailboxesByAccount({{uuid(1), CachedMailboxCatalog{}}});
       },
       [](auto& m) {
         m.setMailboxesByAccount({{uuid(1), CachedMailboxCatalog{}}});
       },
       1},
      {"ip state in place", SIGNAL(publicIPStatesByAccountChanged()),
       [](auto& m) { m.setPublicIPState(uuid(1), AccountPublicIPState::loading()); },
       [](auto& m) { m.setPublicIPState(uuid(1), AccountPublicIPState::loading()); }, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a model without earlier writes. On a shared one, the catalogue map row would
    // find its map already stored by the in-place row before it, and its first write would give 0
    // signals, not 1.
    MailWorkspaceViewModel fresh(loading, nullptr, std::chrono::milliseconds(250), gui.executor());
    QSignalSpy spy(&fresh, c.signal);
    c.first(fresh);
    EXPECT_EQ(spy.count(), 1);
    c.equal(fresh);
    EXPECT_EQ(spy.count(), c.expectedSignals);
  }
  // A lookup number is bookkeeping, not a property: it has no signal, and each write is stored in place.
  model->setPublicIPLookupGeneration(uuid(1), 1);
  model->setPublicIPLookupGeneration(uuid(1), 2);
  // A store that kept the first entry for an account would leave 1 here.
  EXPECT_EQ(model->publicIPLookupGenerations().at(uuid(1)), 2);
  // An equal write still stores the value it was given.
  model->setSearchText("cafe\xCC\x81");
  // The spellings take 6 and 5 bytes but count as equal, so this write is silent, yet the getter
  // must return the second spelling.
  model->setSearchText("caf\xC3\xA9");
  EXPECT_EQ(model->searchText(), "caf\xC3\xA9");
}

TEST_F(WorkspaceModel, DerivedValuesFollowTheListAccountsAndLayout) {
  struct Case {
    ListState state;
    bool hasNextPage;
    std::size_t visible;
  };
  // Rows are visible only in the loaded state, and the next page depends on the cursor, not on the
  // number of rows: two rows without a cursor give false, one row with a default-built cursor
  // gives true.
  const Case cases[] = {
      {ListState::idle(), false, 0},
      {ListState::loading(), false, 0},
      {ListState::failed(MailboxOperationFailure::offline), false, 0},
      {ListState::loaded({item(1), item(2)}, std::nullopt), false, 2},
      {ListState::loaded({item(1)}, MessageCursor{}), true, 1},
  };
  // One model takes the states in turn, so a value kept from the state before would show up as a
  // mismatch.
  for (const auto& c : cases) {
    model->setMessageListState(c.state);
    EXPECT_EQ(model->hasNextPage(), c.hasNextPage);
    EXPECT_EQ(model->visibleMessageItems().size(), c.visible);
  }

  // Has to be read before any account is set: the three flags turn true with the first account,
  // while the search scope stays the local cache.
  EXPECT_EQ(model->queryCapabilities(),
            (MailWorkspaceQueryCapabilities{false, false, false, MailWorkspaceSearchScope::localCache}));
  model->setAccounts({account(1)});
  EXPECT_EQ(model->queryCapabilities(),
            (MailWorkspaceQueryCapabilities{true, true, true, MailWorkspaceSearchScope::localCache}));

  // The fixture passes no layout, and without one both modes are expanded.
  EXPECT_EQ(model->preferredPaneMode(), MailWorkspaceAccountPaneMode::expanded);
  EXPECT_EQ(model->effectivePaneMode(), MailWorkspaceAccountPaneMode::expanded);
  // Declared before the model that is given its address, so it is destroyed after that model.
  FixedLayout layout;
  MailWorkspaceViewModel withLayout(loading, &layout, std::chrono::milliseconds(250), gui.executor());
  EXPECT_EQ(withLayout.preferredPaneMode(), MailWorkspaceAccountPaneMode::expanded);
  EXPECT_EQ(withLayout.effectivePaneMode(), MailWorkspaceAccountPaneMode::compact);
}

TEST_F(WorkspaceModel, OnlyTheLatestRequestOfAStreamIsAppliedWhateverOrderAnswersComeIn) {
  auto first = startQuery("first");
  auto second = startQuery("second");
  // Both calls must have arrived, since the answers below go to index 1 and then index 0.
  ASSERT_TRUE(runEventsUntil([&] { return loading->callCount() == 2; }));
  EXPECT_EQ(*log, (std::vector<std::string>{"queryMessages first", "queryMessages second"}));
  EXPECT_TRUE(first.isCancelled());  // superseded
  EXPECT_EQ(model->queryGuard().generation(), 2);
  EXPECT_EQ(model->queryGuard().task(), second);

  // Created after both loading writes, so it counts just the changes that the answers cause.
  QSignalSpy spy(model.get(), SIGNAL(messageListStateChanged()));
  loading->answer(1, page({2}, true));
  ASSERT_TRUE(runEventsUntil([&] { return second.isDone(); }));
  EXPECT_EQ(model->messageListState(), ListState::loaded({item(2)}, cursorAt(2)));
  // This page has another row and no cursor, so applying it by mistake would change the state
  // compared below.
  loading->answer(0, page({1}, false));
  ASSERT_TRUE(runEventsUntil([&] { return first.isDone(); }));
  EXPECT_EQ(model->messageListState(), ListState::loaded({item(2)}, cursorAt(2)));
  EXPECT_EQ(spy.count(), 1);
}

TEST_F(WorkspaceModel, SupersessionAloneDropsTheRunningAnswer) {
  auto task = startQuery("q");
  ASSERT_TRUE(runEventsUntil([&] { return loading->callCount() == 1; }));
  // The generation goes from 1 to 2 while the running task still belongs to 1, which is enough for
  // its answer to be dropped.
  model->queryGuard().advance();  // e.g. a new target: nothing new starts
  model->setMessageListState(ListState::idle());
  loading->answer(0, page({1}, false));
  ASSERT_TRUE(runEventsUntil([&] { return task.isDone(); }));
  EXPECT_EQ(model->messageListState(), ListState::idle());
}

// A core that aborts its own work throws the cancellation error although nobody cancelled this task: the error is
// classified and shown rather than dropped, so the list does not stay loading.
TEST_F(WorkspaceModel, ACancellationThatThisTaskDidNotAskForIsShownAsAFailure) {
  auto task = startQuery("q");
  ASSERT_TRUE(runEventsUntil([&] { return loading->callCount() == 1; }));
  // The error is rethrown inside the awaited call while the task's own token is not cancelled, and
  // that difference makes it a failure to show.
  loading->fail(0, std::make_exception_ptr(CancellationError()));
  ASSERT_TRUE(runEventsUntil([&] { return task.isDone(); }));
  EXPECT_EQ(model->messageListState(), ListState::failed(MailboxOperationFailure::cancelled));

  auto offline = startQuery("again");
  // The call count runs on through the test, so the second query is call 2 at index 1.
  ASSERT_TRUE(runEventsUntil([&] { return loading->callCount() == 2; }));
  // The type decides the class, not the message: a plain runtime_error becomes unknown, not
  // offline.
  loading->fail(1, std::make_exception_ptr(std::runtime_error("socket closed")));
  ASSERT_TRUE(runEventsUntil([&] { return offline.isDone(); }));
  EXPECT_EQ(model->messageListState(), ListState::failed(MailboxOperationFailure::unknown));
}

TEST_F(WorkspaceModel, ATaskThatOutlivesTheModelAppliesNothing) {
  auto task = startQuery("q");
  ASSERT_TRUE(runEventsUntil([&] { return loading->callCount() == 1; }));
  // The fixture still holds the loader, so the waiting call can be answered after the model is
  // gone.
  model.reset();  // destruction cancels nothing
  EXPECT_FALSE(task.isCancelled());
  loading->answer(0, page({1}, false));
  ASSERT_TRUE(runEventsUntil([&] { return task.isDone(); }));
  // There is no model left to read a state from, so the test checks that the task ended and asked
  // the loader for nothing more.
  EXPECT_EQ(*log, std::vector<std::string>{"queryMessages q"});
}

}  // namespace
}  // namespace tolvanic::workspace_test
