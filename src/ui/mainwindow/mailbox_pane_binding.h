#pragma once

#include "ui/mainwindow/mailbox_pane_view.h"

// Keeps a mailbox pane showing the workspace model's state and the stored aliases, through their public properties
// and change signals only. The host builds the pane's actions; choosing a target is the model's selectMailboxTarget.
namespace tolvanic {

class MailWorkspaceViewModel;
class UserDefaults;

// The exit address shown is the exit-line account's (idle while the model has none for it).
MailboxPaneInputs mailboxPaneInputs(const MailWorkspaceViewModel& model, const AccountAliases& aliases);

// Feeds `pane` now and on every change of the model's accounts, scope, catalogues, target, directory state, last
// catalogue refresh and exit addresses, and of the aliases. Both must outlive the pane.
void bindMailboxPane(MailboxPaneView& pane, const MailWorkspaceViewModel& model, const UserDefaults& defaults);

}  // namespace tolvanic
