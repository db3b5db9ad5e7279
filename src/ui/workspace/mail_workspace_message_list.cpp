// The message list of the workspace model: target, first and next pages from the local cache, debounced search,
// filter and sort. queryGuard admits one current query; a target change also supersedes the server refresh.

#include "async/attempt.h"
#include "ui/workspace/mail_workspace_view_model.h"

namespace tolvanic {

TaskHandle<void> MailWorkspaceViewModel::runMessageQuery(QueryIntent intent) {
  cancelSearchDebounce();
  queryGuard_.advance();
  if (intent.kind == QueryIntent::Kind::resetVisible) {
    setMessageListState(accounts_.empty() ? MailWorkspaceMessageListState::idle()
                                          : MailWorkspaceMessageListState::loading());
    setIsLoadingNextPage(false);
  }
  auto body = [intent](TaskContext context) { return performMessageQuery(std::move(context), intent); };
  return startTask(&MailWorkspaceViewModel::queryGuard, std::move(body));
}

asio::awaitable<void> MailWorkspaceViewModel::performMessageQuery(TaskContext context, QueryIntent intent) {
  if (!context.current()) co_return;
  const bool firstPage = intent.kind != QueryIntent::Kind::nextPage;
  // A query that asks nothing also ends a next page that was waiting for it, so the flag never outlives its query.
  auto settleWithoutAsking = [](MailWorkspaceViewModel& model, MailWorkspaceMessageListState state) {
    model.setMessageListState(std::move(state));
    model.setIsLoadingNextPage(false);
  };
  if (context.model->accounts_.empty()) {
    settleWithoutAsking(*context.model, MailWorkspaceMessageListState::idle());
    co_return;
  }
  std::optional<MessageQuery> query;
  try {
    const auto& m = *context.model;
    query.emplace(m.accountScope_, m.mailboxTarget_, m.searchText_, m.filter_, m.sort_, intent.cursor,
                  messagePageLimit);
  } catch (const MailboxSelectionError&) {
    settleWithoutAsking(*context.model, MailWorkspaceMessageListState::failed(MailboxOperationFailure::unknown));
    co_return;
  }

  auto ask = context.loading->queryMessages(*query, context.token);
  auto page = co_await attempt(std::move(ask));
  if (!context.current()) co_return;
  auto& model = *context.model;
  if (page.error) {
    const auto failure = classifyMailboxOperationFailure(page.error);
    if (intent.kind == QueryIntent::Kind::resetVisible) {
      model.setMessageListState(MailWorkspaceMessageListState::failed(failure));
    } else {
      model.setIsLoadingNextPage(false);
      model.setLastListQueryFailure(failure);
    }
    co_return;
  }
  model.setLastListQueryFailure(std::nullopt);
  if (firstPage) {
    model.setMessageListState(
        MailWorkspaceMessageListState::loaded(std::move(page.value->items), std::move(page.value->nextCursor)));
    model.setCurrentPage(1);
  } else {
    model.appendMessageListItems(std::move(page.value->items), std::move(page.value->nextCursor));
    model.setCurrentPage(model.currentPage_ + 1);
  }
  model.setIsLoadingNextPage(false);
}

void MailWorkspaceViewModel::selectMailboxTarget(MailboxTarget target) {
  try {
    target.validate(accountScope_);
  } catch (const MailboxSelectionError&) {
    return;  // a mailbox of another account, or any mailbox while all accounts are shown
  }
  setMailboxTarget(std::move(target));
  clearSelection();
  resetListActivity();
  runMessageQuery(QueryIntent::resetVisible());
}

void MailWorkspaceViewModel::selectAggregateRole(AggregatableMailboxRole role) {
  selectMailboxTarget(MailboxTarget::aggregate(role));
}

void MailWorkspaceViewModel::updateSearchText(std::optional<std::string> text) {
  if (text) {
    text = trimWhitespaceAndNewlines(*text);
    if (text->empty()) text.reset();
  }
  setSearchText(std::move(text));
  scheduleDebouncedSearch();
}

void MailWorkspaceViewModel::scheduleDebouncedSearch() {
  if (searchDebounceTask_) searchDebounceTask_->cancel();
  auto body = [sleeper = &sleeper_, interval = searchDebounceInterval_](TaskContext context) {
    return runSearchDebounce(std::move(context), sleeper, interval);
  };
  setSearchDebounceTask(startTask(nullptr, std::move(body)));
}

asio::awaitable<void> MailWorkspaceViewModel::runSearchDebounce(TaskContext context, Sleeper* sleeper,
                                                                std::chrono::milliseconds interval) {
  try {
    co_await sleeper->sleep(interval, context.token);
  } catch (const CancellationError&) {
  }
  // Only the last edit queries; the query clears the debounce task itself.
  if (context.current()) context.model->runMessageQuery(QueryIntent::resetVisible());
}

void MailWorkspaceViewModel::applyFilter(MessageFilter value) {
  setFilter(value);
  runMessageQuery(QueryIntent::resetVisible());
}

void MailWorkspaceViewModel::applySort(MessageSort value) {
  setSort(value);
  runMessageQuery(QueryIntent::resetVisible());
}

void MailWorkspaceViewModel::loadNextPage() {
  const auto* loaded = std::get_if<MailWorkspaceMessageListState::Loaded>(&messageListState_.value);
  if (!loaded || !loaded->nextCursor || isLoadingNextPage_) return;
  setIsLoadingNextPage(true);
  runMessageQuery(QueryIntent::nextPage(*loaded->nextCursor));
}

void MailWorkspaceViewModel::resetListActivity() {
  cancelSearchDebounce();
  queryGuard_.advance();
  messageRefreshGuard_.advance();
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
  bodyGuard_.advance();
}

void MailWorkspaceViewModel::cancelSearchDebounce() {
  if (!searchDebounceTask_) return;
  searchDebounceTask_->cancel();
  setSearchDebounceTask(std::nullopt);
}

}  // namespace tolvanic
