#include "ui/mainwindow/account_pane_binding.h"

#include <algorithm>

#include "ui/support/user_defaults.h"
#include "ui/workspace/mail_workspace_aggregates.h"
#include "ui/workspace/mail_workspace_view_model.h"

namespace tolvanic {

AccountPaneInputs accountPaneInputs(const MailWorkspaceViewModel& model, const AccountAliases& aliases) {
  AccountPaneInputs inputs;
  inputs.accounts = model.accounts();
  inputs.aliases = aliases;
  inputs.mailboxesByAccount = model.mailboxesByAccount();
  inputs.accountScope = model.accountScope();
  // Each account's row tells its latest sync, whoever asked for it; an account still being refreshed says so.
  auto result = model.lastAggregateRefreshResult();
  for (const auto& [accountID, status] : model.accountSyncStatuses()) {
    if (result && std::find(result->cancelledAccountIDs.begin(), result->cancelledAccountIDs.end(), accountID) !=
                      result->cancelledAccountIDs.end())
      continue;
    result = withAccountOutcome(result.value_or(MailRefreshAggregateResult{}), accountID, status);
  }
  inputs.lastAggregateRefreshResult = std::move(result);
  inputs.aggregateUnreadCount = model.aggregateUnreadCount(AggregatableMailboxRole::inbox);
  return inputs;
}

void bindAccountPane(AccountPaneView& pane, const MailWorkspaceViewModel& model, const UserDefaults& defaults) {
  auto feed = [&pane, &model, &defaults] { pane.setInputs(accountPaneInputs(model, readAccountAliases(defaults))); };
  for (auto signal :
       {&MailWorkspaceViewModel::accountsChanged, &MailWorkspaceViewModel::accountScopeChanged,
        &MailWorkspaceViewModel::mailboxesByAccountChanged, &MailWorkspaceViewModel::lastAggregateRefreshResultChanged,
        &MailWorkspaceViewModel::accountSyncStatusesChanged}) {
    QObject::connect(&model, signal, &pane, feed);
  }
  QObject::connect(&defaults, &UserDefaults::changed, &pane, [feed](const QString& key) {
    if (key.toStdString() == kAccountAliasesStorageKey) feed();
  });
  feed();
}

}  // namespace tolvanic
