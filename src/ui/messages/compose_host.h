#pragma once
// The compose forms the main window opens, for new mail and for the reader's replies and forwards.
//
// Contract:
// - GUI thread only.
// - Each compose request opens a form of its own, window-modal over the main window; it closes itself after a
//   successful send and deletes itself when closed.

#include <QPointer>
#include <functional>
#include <memory>

#include "domain/mailbox_selection.h"
#include "ui/messages/compose_view.h"
#include "ui/messages/reader_detail_pane.h"
#include "ui/support/gui_executor.h"

namespace tolvanic {

class MailWorkspaceViewModel;

// The request the reader's reply, reply-to-all or forward click makes.
ComposeContext composeContextFor(const MessageDetailComposeRequest& request);
// The sender a new form starts with: the account the window shows, or a choice in the all-accounts scope.
ComposeFromScope composeFromScope(const AccountScope& scope);

// What the forms reach: the coordinator that queues their messages and the GUI executor their sends run on.
struct ComposeHost {
  std::shared_ptr<PrototypeCoordinating> coordinator;
  GuiExecutor gui;
  std::function<void()> onSent;  // after a form's message is queued (the form then closes)

  // Opens the form for `context` over `window`, offering the model's accounts.
  ComposeView* open(QWidget* window, const ComposeContext& context, const MailWorkspaceViewModel& model) const;
};

}  // namespace tolvanic
