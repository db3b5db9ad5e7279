#include "ui/messages/message_columns.h"

#include "ui/messages/message_list_pane_binding.h"
#include "ui/messages/message_list_pane_view.h"
#include "ui/messages/message_list_rows.h"
#include "ui/messages/reader_detail_pane.h"

namespace tolvanic {

QWidget* buildMessageColumn(RootColumn column, const RootColumnContext& context, QWidget* parent) {
  switch (column) {
    case RootColumn::mailbox:
      return nullptr;
    case RootColumn::messageList: {
      auto* pane = new MessageListPaneView(MessageListPaneActions{}, parent);
      bindMessageListPane(*pane, context.model, context.defaults);
      return pane;
    }
    case RootColumn::reader: {
      auto* pane = new MessageDetailPane(parent);
      MessageDetailPaneHooks hooks;
      hooks.onOpenSettings = context.onOpenSettings;
      hooks.onOpenLink = context.onOpenLink;
      hooks.showsRecipients = &messageListShowsRecipients;
      bindMessageDetailPane(*pane, context.model, std::move(hooks));
      return pane;
    }
  }
  return nullptr;
}

}  // namespace tolvanic
