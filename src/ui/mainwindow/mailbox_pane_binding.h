#pragma once

#include "ui/mainwindow/mailbox_pane_view.h"

// Keeps a mailbox pane showing the workspace model's state and the stored aliases, through their public properties
// and change signals only. The host builds the pane's actions; choosing a target is the model's selectMailboxTarget.
namespace tolvanic {

class MailWorkspaceViewModel;
class UserDefaults;

// The outbox counts the pane shows, set by the window whenever the outbox changes. GUI thread.
class MailboxPaneOutboxFeed : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  const MailboxPaneOutbox& outbox() const { return outbox_; }
  // Announces `changed` only when the counts differ.
  void setOutbox(MailboxPaneOutbox outbox);

 signals:
  void changed();

 private:
  MailboxPaneOutbox outbox_;
};

// The exit address shown is the exit-line account's (idle while the model has none for it); no outbox without a feed.
MailboxPaneInputs mailboxPaneInputs(const MailWorkspaceViewModel& model, const AccountAliases& aliases,
                                    const MailboxPaneOutboxFeed* outbox = nullptr);

// Feeds `pane` now and on every change of the model's accounts, scope, catalogues, target, directory state, last
// catalogue refresh and exit addresses, of the aliases and of the outbox feed (may be null). All must outlive the
// pane.
void bindMailboxPane(MailboxPaneView& pane, const MailWorkspaceViewModel& model, const UserDefaults& defaults,
                     const MailboxPaneOutboxFeed* outbox = nullptr);

}  // namespace tolvanic
