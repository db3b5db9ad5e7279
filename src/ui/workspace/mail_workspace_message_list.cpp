// The message list of the workspace model: target, first and next pages from the local cache, debounced search,
// filter and sort. queryGuard admits one current query; a target change also supersedes the server refresh.

#include "async/attempt.h"
#include "ui/workspace/mail_workspace_view_model.h"

namespace tolvanic {

// The guard moves on before the new task starts, so a query still waiting for its page fails its
// current() check and applies nothing. Only resetVisible hides the rows at once. A silentReset
// leaves rows and next-page flag alone until its page arrives, and a nextPage comes with the flag
// already set by loadNextPage.
TaskHandle<void> MailWorkspaceViewModel::runMessageQuery(QueryIntent intent) {
  // The query reads searchText itself, so a search still waiting out its pause would only ask the
  // same thing again.
  cancelSearchDebounce();
  listArea_.queryGuard.advance();
  if (intent.kind == QueryIntent::Kind::resetVisible) {
    setMessageListState(accountArea_.accounts.empty() ? MailWorkspaceMessageListState::idle()
                                                      : MailWorkspaceMessageListState::loading());
    setIsLoadingNextPage(false);
  }
  // The lambda is no coroutine itself: it hands its captures by value to query, whose frame keeps
  // them after the lambda is gone. The other task bodies of the model follow the same pattern.
  auto body = [intent](TaskContext context) {
    auto& area = context.model->listArea_;
    return area.query(std::move(context), intent);
  };
  return startTask(&MailWorkspaceViewModel::queryGuard, std::move(body));
}

// Null in every state but Loaded. The pointer leads into `state`, so it must not be kept across a
// change of the list state.
const MailWorkspaceMessageListState::Loaded* MailWorkspaceMessageList::loaded() const {
  return std::get_if<MailWorkspaceMessageListState::Loaded>(&state.value);
}

// Target, search text, filter and sort are read here, when the query runs, so callers set them
// before they start it; only the kind and the cursor travel in the intent.
asio::awaitable<void> MailWorkspaceMessageList::query(MailWorkspaceTaskContext context,
                                                      MailWorkspaceQueryIntent intent) {
  if (!context.current()) co_return;
  auto& model = *context.model;
  // A query that asks nothing also ends a next page that was waiting for it, so the flag never outlives its query.
  auto settleWithoutAsking = [&model](MailWorkspaceMessageListState settled) {
    model.setMessageListState(std::move(settled));
    model.setIsLoadingNextPage(false);
  };
  if (model.accounts().empty()) {
    settleWithoutAsking(MailWorkspaceMessageListState::idle());
    co_return;
  }
  // Declared outside the try so that the query outlives it: building it can throw
  // MailboxSelectionError, while the request itself is awaited after the handler.
  std::optional<MessageQuery> asked;
  try {
    asked.emplace(model.accountScope(), target, searchText, filter, sort, intent.cursor,
                  MailWorkspaceViewModel::messagePageLimit);
  } catch (const MailboxSelectionError&) {
    settleWithoutAsking(MailWorkspaceMessageListState::failed(MailboxOperationFailure::unknown));
    co_return;
  }

  auto ask = context.loading->queryMessages(*asked, context.token);
  auto page = co_await attempt(std::move(ask));
  // A superseded query leaves list and flag as they are; whatever advanced the guard settles them.
  // The check also comes before any use of the model, which may have changed during the wait.
  if (!context.current()) co_return;
  applyPage(*context.model, intent, std::move(page));
}

// A failed resetVisible replaces the list, which shows no rows by then. A failed silentReset or
// nextPage keeps the rows and only records the failure beside them.
void MailWorkspaceMessageList::applyPage(MailWorkspaceViewModel& model, MailWorkspaceQueryIntent intent,
                                         Attempt<MessagePage> page) {
  if (page.error) {
    const auto failure = classifyMailboxOperationFailure(page.error);
    if (intent.kind == MailWorkspaceQueryIntent::Kind::resetVisible) {
      model.setMessageListState(MailWorkspaceMessageListState::failed(failure));
    } else {
      model.setIsLoadingNextPage(false);
      model.setLastListQueryFailure(failure);
    }
    return;
  }
  model.setLastListQueryFailure(std::nullopt);
  if (intent.kind != MailWorkspaceQueryIntent::Kind::nextPage) {
    // A silent reset also falls back to the first page: with three pages loaded, the list shrinks
    // to the new first page, takes its cursor, and currentPage goes from 3 to 1.
    model.setMessageListState(
        MailWorkspaceMessageListState::loaded(std::move(page.value->items), std::move(page.value->nextCursor)));
    model.setCurrentPage(1);
  } else {
    model.appendMessageListItems(std::move(page.value->items), std::move(page.value->nextCursor));
    model.setCurrentPage(currentPage + 1);
  }
  model.setIsLoadingNextPage(false);
}

// Validation comes first, so a refused target changes nothing. The target is set before the query
// and the refresh start, as both take it from listArea_.
void MailWorkspaceViewModel::selectMailboxTarget(MailboxTarget target) {
  try {
    target.validate(accountArea_.scope);
  } catch (const MailboxSelectionError&) {
    return;  // a mailbox of another account, or any mailbox while all accounts are shown
  }
  setMailboxTarget(std::move(target));
  clearSelection();
  // Must precede the two starts below: it advances both guards and would otherwise supersede the
  // query and refresh just begun.
  resetListActivity();
  runMessageQuery(QueryIntent::resetVisible());
  // The cache answers at once; a mailbox it cannot stand for is fetched behind it.
  refreshMessagesIfOutdated();
}

void MailWorkspaceViewModel::selectAggregateRole(AggregatableMailboxRole role) {
  selectMailboxTarget(MailboxTarget::aggregate(role));
}

// Text of blanks only counts as no search: "  " becomes nullopt, " foo " becomes "foo". The text
// is stored at once, so a query started for another reason during the pause already uses it.
void MailWorkspaceViewModel::updateSearchText(std::optional<std::string> text) {
  if (text) {
    text = trimWhitespaceAndNewlines(*text);
    if (text->empty()) text.reset();
  }
  setSearchText(std::move(text));
  scheduleDebouncedSearch();
}

void MailWorkspaceViewModel::scheduleDebouncedSearch() {
  if (listArea_.searchDebounceTask) listArea_.searchDebounceTask->cancel();
  auto body = [sleeper = &sleeper_, interval = searchDebounceInterval_](TaskContext context) {
    auto& area = context.model->listArea_;
    return area.debounceSearch(std::move(context), sleeper, interval);
  };
  // Started with no guard, so an earlier pause is stopped by cancelling its task, not by advancing
  // a counter.
  setSearchDebounceTask(startTask(nullptr, std::move(body)));
}

asio::awaitable<void> MailWorkspaceMessageList::debounceSearch(MailWorkspaceTaskContext context, Sleeper* sleeper,
                                                               std::chrono::milliseconds interval) {
  auto pause = sleeper->sleep(interval, context.token);
  co_await attempt(std::move(pause));  // a cancelled pause ends in the fence below
  // Only the last edit queries; the query clears the debounce task itself.
  if (context.current()) context.model->runMessageQuery(MailWorkspaceQueryIntent::resetVisible());
}

// The loaded rows and cursor belong to the former filter, so the list starts over at page 1.
void MailWorkspaceViewModel::applyFilter(MessageFilter value) {
  setFilter(value);
  runMessageQuery(QueryIntent::resetVisible());
}

void MailWorkspaceViewModel::applySort(MessageSort value) {
  setSort(value);
  runMessageQuery(QueryIntent::resetVisible());
}

void MailWorkspaceViewModel::loadNextPage() {
  const auto* loaded = listArea_.loaded();
  // Without the flag check, a repeated call would supersede the running query for the same page
  // and start it over.
  if (!loaded || !loaded->nextCursor || listArea_.isLoadingNextPage) return;
  setIsLoadingNextPage(true);
  runMessageQuery(QueryIntent::nextPage(*loaded->nextCursor));
}

// Leaves rows and selection to the caller, but clears the next-page flag, since the query it
// supersedes will no longer do so.
void MailWorkspaceViewModel::resetListActivity() {
  cancelSearchDebounce();
  listArea_.queryGuard.advance();
  listArea_.refreshGuard.advance();
  setLastMessageRefreshStatus(std::nullopt);
  setLastAggregateRefreshResult(std::nullopt);
  setLastListQueryFailure(std::nullopt);
  setIsLoadingNextPage(false);
}

void MailWorkspaceViewModel::clearSelection() {
  setSelectedMessageKey(std::nullopt);
  setSelectedMessageItem(std::nullopt);
  setMessageBody(std::nullopt);
  setConversationMessages({});
  setBodyState(MailWorkspaceBodyState::idle());
  // A body still on its way for the closed message must not fill the emptied reader. Automatic
  // reads run without this guard and carry on.
  readerArea_.guard.advance();
}

// The debounce task also gets here itself, through runMessageQuery after its pause; by then it has
// nothing left to do that the cancel could cut short.
void MailWorkspaceViewModel::cancelSearchDebounce() {
  if (!listArea_.searchDebounceTask) return;
  listArea_.searchDebounceTask->cancel();
  setSearchDebounceTask(std::nullopt);
}

}  // namespace tolvanic
