#pragma once

#include "ui/mainwindow/account_pane_view.h"

// Keeps an account pane showing the workspace model's state and the stored aliases, through their public
// properties and change signals only.
namespace tolvanic {

class MailWorkspaceViewModel;
class UserDefaults;

AccountPaneInputs accountPaneInputs(const MailWorkspaceViewModel& model, const AccountAliases& aliases);

// Feeds `pane` now and on every change of the model's accounts, scope, catalogues and refresh result and of the
// aliases. Both must outlive the pane.
void bindAccountPane(AccountPaneView& pane, const MailWorkspaceViewModel& model, const UserDefaults& defaults);

}  // namespace tolvanic
