/*
 * Turns a reader request or the window's account scope into the inputs of a compose form and opens
 * that form. Each open builds a new ComposeView with the host's coordinator and executor, so forms
 * share those two but no text.
 */
#include "ui/messages/compose_host.h"

#include "ui/workspace/mail_workspace_view_model.h"

namespace tolvanic {

ComposeContext composeContextFor(const MessageDetailComposeRequest& request) {
  switch (request.mode) {
    case MessageDetailComposeRequest::Mode::reply:
      return ComposeContext::reply(request.summary, request.body);
    case MessageDetailComposeRequest::Mode::replyAll:
      return ComposeContext::replyAll(request.summary, request.body, request.ownAddress);
    case MessageDetailComposeRequest::Mode::forward:
      return ComposeContext::forward(request.summary, request.body);
  }
  return ComposeContext();
}

ComposeFromScope composeFromScope(const AccountScope& scope) {
  return scope.accountID() ? ComposeFromScope::current(*scope.accountID()) : ComposeFromScope::all();
}

ComposeView* ComposeHost::open(QWidget* window, const ComposeContext& context,
                               const MailWorkspaceViewModel& model) const {
  // The host closes the form once its message is queued.
  auto self = std::make_shared<QPointer<ComposeView>>();
  // The form's constructor takes this callback, so it cannot capture the form itself; it captures
  // a shared slot filled right after construction. The slot reads null once the form is deleted.
  auto onSent = [self, then = this->onSent] {
    if (*self) (*self)->close();
    if (then) then();
  };
  auto* form = new ComposeView(context, composeFromScope(model.accountScope()), model.accounts(), coordinator, gui,
                               std::move(onSent), window);
  *self = form;
  form->setAttribute(Qt::WA_DeleteOnClose);
  form->show();
  return form;
}

}  // namespace tolvanic
