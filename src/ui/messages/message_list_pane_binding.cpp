/*
 * Copies the workspace model's state into a plain value for the message list pane, and turns the
 * pane's callbacks into calls on the model. State goes one way, as a complete set of inputs read
 * afresh at every feed; the user's actions go the other way. The model's change signals do not
 * feed the pane directly but post a queued feed, and a shared flag keeps a burst of signals down
 * to a single one. The first feed runs at once, while binding, so the pane has content before the
 * event loop turns.
 */
#include "ui/messages/message_list_pane_binding.h"

#include <QPointer>
#include <QTimeZone>
#include <memory>

#include "ui/support/user_defaults.h"
#include "ui/workspace/mail_workspace_aggregates.h"
#include "ui/workspace/mail_workspace_view_model.h"

namespace tolvanic {

MessageListPaneInputs messageListPaneInputs(const MailWorkspaceViewModel& model, const AccountAliases& aliases) {
  MessageListPaneInputs inputs;
  inputs.scope = model.accountScope();
  inputs.accounts = model.accounts();
  inputs.aliases = aliases;
  inputs.mailboxesByAccount = model.mailboxesByAccount();
  inputs.currentTarget = model.mailboxTarget();
  inputs.listState = model.messageListState();
  inputs.isLoadingNextPage = model.isLoadingNextPage();
  inputs.capabilities = model.queryCapabilities();
  inputs.searchText = model.searchText();
  inputs.filter = model.filter();
  inputs.sort = model.sort();
  inputs.selectedMessageKey = model.selectedMessageKey();
  // One call gives the status, the aggregate state and the fallback reason, so the three belong to
  // the same refresh. They are moved out of a local that is not read again.
  auto shown = model.shownRefresh();
  inputs.lastRefreshStatus = std::move(shown.status);
  inputs.aggregateRefreshState = std::move(shown.aggregate);
  inputs.aggregateFallbackReason = std::move(shown.fallbackReason);
  inputs.lastListQueryFailure = model.lastListQueryFailure();
  inputs.hasAccounts = !model.accounts().empty();
  inputs.timeZoneID = QTimeZone::systemTimeZoneId().toStdString();
  if (inputs.timeZoneID.empty()) inputs.timeZoneID = "UTC";
  inputs.today = Timestamp::now();
  return inputs;
}

MessageListPaneActions messageListPaneActions(MailWorkspaceViewModel& model) {
  // The pane stores these callbacks, so they hold a guarded pointer: once the model is destroyed
  // it reads as null and a late click does nothing.
  QPointer<MailWorkspaceViewModel> weak(&model);
  MessageListPaneActions actions;
  actions.onSearchTextChange = [weak](const std::string& draft) {
    if (weak) weak->updateSearchText(draft);
  };
  actions.onFilterChange = [weak](const MessageFilter& filter) {
    if (weak) weak->applyFilter(filter);
  };
  actions.onSortChange = [weak](MessageSort sort) {
    if (weak) weak->applySort(sort);
  };
  actions.onRefresh = [weak] {
    if (weak) weak->refreshMessagesOnRequest();
  };
  // An empty selection from the list (a Ctrl+click on the selected row) is ignored: the message stays selected and
  // the reader keeps showing it.
  actions.onSelectMessage = [weak](const std::optional<MessageKey>& key) {
    if (weak && key) weak->selectMessage(*key);
  };
  actions.onLoadNextPage = [weak] {
    if (weak) weak->loadNextPage();
  };
  actions.onDeleteMessage = [weak] {
    if (weak) weak->trashSelectedMessage();
  };
  return actions;
}

void bindMessageListPane(MessageListPaneView& pane, MailWorkspaceViewModel& model, const UserDefaults& defaults) {
  pane.setActions(messageListPaneActions(model));
  QPointer<MessageListPaneView> weakPane(&pane);
  // On the heap because every connection holds its own copy of `schedule`. A flag captured by
  // value would be separate in each copy, and ten signals could queue ten feeds.
  const auto pending = std::make_shared<bool>(false);
  auto feed = [weakPane, &model, &defaults] {
    if (weakPane) weakPane->setInputs(messageListPaneInputs(model, readAccountAliases(defaults)));
  };
  auto schedule = [weakPane, pending, feed] {
    if (*pending || !weakPane) return;
    *pending = true;
    QMetaObject::invokeMethod(
        weakPane.data(),
        [pending, feed] {
          *pending = false;
          // The flag is already cleared here, so a change raised while the pane is being fed
          // queues another feed instead of being lost.
          feed();
        },
        Qt::QueuedConnection);
  };
  for (auto signal :
       {&MailWorkspaceViewModel::accountsChanged, &MailWorkspaceViewModel::accountScopeChanged,
        &MailWorkspaceViewModel::mailboxesByAccountChanged, &MailWorkspaceViewModel::mailboxTargetChanged,
        &MailWorkspaceViewModel::messageListStateChanged, &MailWorkspaceViewModel::isLoadingNextPageChanged,
        &MailWorkspaceViewModel::searchTextChanged, &MailWorkspaceViewModel::filterChanged,
        &MailWorkspaceViewModel::sortChanged, &MailWorkspaceViewModel::selectedMessageKeyChanged,
        &MailWorkspaceViewModel::lastMessageRefreshStatusChanged,
        &MailWorkspaceViewModel::lastAggregateRefreshResultChanged, &MailWorkspaceViewModel::accountSyncStatusesChanged,
        &MailWorkspaceViewModel::lastListQueryFailureChanged}) {
    QObject::connect(&model, signal, &pane, schedule);
  }
  // The signal carries the key of the setting that changed; other settings do not cause a feed.
  QObject::connect(&defaults, &UserDefaults::changed, &pane, [schedule](const QString& key) {
    if (key.toStdString() == kAccountAliasesStorageKey) schedule();
  });
  feed();
}

}  // namespace tolvanic
