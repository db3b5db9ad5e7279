#include "ui/mainwindow/account_pane_binding.h"

#include "ui/support/user_defaults.h"
#include "ui/workspace/mail_workspace_view_model.h"

namespace tolvanic {

AccountPaneInputs accountPaneInputs(const MailWorkspaceViewModel& model, const AccountAliases& aliases) {
  AccountPaneInputs inputs;
  inputs.accounts = model.accounts();
  inputs.aliases = aliases;
  inputs.mailboxesByAccount = model.mailboxesByAccount();
  inputs.accountScope = model.accountScope();
  inputs.lastAggregateRefreshResult = model.accountsRefreshResult();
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
