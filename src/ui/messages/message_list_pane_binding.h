#pragma once
// Keeps a message list pane showing the workspace model's state and the stored aliases, through the model's public
// properties, change signals and operations only.

#include "ui/messages/message_list_pane_view.h"

namespace tolvanic {

class MailWorkspaceViewModel;
class UserDefaults;

// The pane's inputs from the model now, with the user's time zone and the current moment.
MessageListPaneInputs messageListPaneInputs(const MailWorkspaceViewModel& model, const AccountAliases& aliases);
// The pane's actions as operations of the model: search, filter, sort, refresh, selection, paging, deletion.
MessageListPaneActions messageListPaneActions(MailWorkspaceViewModel& model);

// Gives `pane` the model's actions and feeds it now and after every change it shows; changes that arrive together
// are drawn once, after the current event. The model and `defaults` must outlive the pane.
void bindMessageListPane(MessageListPaneView& pane, MailWorkspaceViewModel& model, const UserDefaults& defaults);

}  // namespace tolvanic
