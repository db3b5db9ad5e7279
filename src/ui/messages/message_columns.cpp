/*
 * Builds the widget for one root column: the chosen pane is created under the given parent, bound
 * to the shared workspace model and returned. Both public overloads end in one helper that takes
 * the compose host as a pointer, where null means the reader gets no compose hook.
 */
#include "ui/messages/message_columns.h"

#include <QPointer>

#include "ui/messages/compose_host.h"
#include "ui/messages/message_list_pane_binding.h"
#include "ui/messages/message_list_pane_view.h"
#include "ui/messages/message_list_rows.h"
#include "ui/messages/reader_detail_pane.h"

namespace tolvanic {

namespace {

QWidget* build(RootColumn column, const RootColumnContext& context, QWidget* parent, const ComposeHost* compose) {
  switch (column) {
    case RootColumn::mailbox:
      return nullptr;
    case RootColumn::messageList: {
      auto* pane = new MessageListPaneView(MessageListPaneActions{}, parent);
      bindMessageListPane(*pane, context.model, context.defaults);
      return pane;
    }
    case RootColumn::reader: {
      auto* pane = new MessageDetailPane(context.model.gui(), parent);
      MessageDetailPaneHooks hooks;
      hooks.onOpenSettings = context.onOpenSettings;
      hooks.onOpenLink = context.onOpenLink;
      hooks.showsRecipients = &messageListShowsRecipients;
      if (compose) {
        QPointer<MessageDetailPane> weak(pane);
        // The hook can outlive the pane, so it holds the pane weakly and does nothing once that is
        // gone. The host is copied, as the caller's reference need not last; the model is captured
        // by reference and has to outlive the hook.
        hooks.onCompose = [weak, host = *compose, &model = context.model](const MessageDetailComposeRequest& request) {
          if (weak) host.open(weak->window(), composeContextFor(request), model);
        };
      }
      bindMessageDetailPane(*pane, context.model, std::move(hooks));
      return pane;
    }
  }
  return nullptr;
}

}  // namespace

QWidget* buildMessageColumn(RootColumn column, const RootColumnContext& context, QWidget* parent) {
  return build(column, context, parent, nullptr);
}

QWidget* buildMessageColumn(RootColumn column, const RootColumnContext& context, QWidget* parent,
                            const ComposeHost& compose) {
  return build(column, context, parent, &compose);
}

}  // namespace tolvanic
