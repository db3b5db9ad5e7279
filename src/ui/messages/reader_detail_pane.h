#pragma once
// The reader column of the main window: shows the workspace model's selected message (its row, else the loaded
// list's row with the selected key) in a MessageDetailView and turns the reader's clicks into compose requests,
// message changes, a body retry, the settings and link opening in the identity of the message's account. The pane
// keeps no state: messageDetailInputs() maps the model to the reader's inputs (a pure function of the model's
// public face), and the binding applies it on every change the model signals. GUI thread only.

#include <QUrl>
#include <QWidget>
#include <functional>
#include <map>
#include <optional>

#include "ui/messages/reader_view.h"
#include "ui/workspace/mail_workspace_view_model.h"

namespace tolvanic {

// What a reply, reply-to-all or forward starts from: the message, its body as loaded at the click (none while it
// loads) and, for reply-to-all, the replying account's own address (none when the account is gone).
struct MessageDetailComposeRequest {
  enum class Mode { reply, replyAll, forward };
  Mode mode = Mode::reply;
  MessageSummary summary;
  std::optional<MessageBody> body;
  std::optional<std::string> ownAddress;
  friend bool operator==(const MessageDetailComposeRequest&, const MessageDetailComposeRequest&) = default;
};

struct MessageDetailPaneHooks {
  std::function<void()> onOpenSettings;
  std::function<void(const MessageDetailComposeRequest&)> onCompose;
  // A clicked web link and the account whose browser opens it.
  std::function<void(const QUrl&, const Uuid& accountID)> onOpenLink;
  // Whether the target lists outgoing mail (Sent, Drafts), from the cached catalogues.
  std::function<bool(const MailboxTarget&, const std::map<Uuid, CachedMailboxCatalog>&)> showsRecipients;
};

// The selected row, else the first loaded row with the selected key, else none.
std::optional<AggregatedMessageItem> displayedMessageItem(const MailWorkspaceViewModel& model);
MessageDetailInputs messageDetailInputs(const MailWorkspaceViewModel& model, bool showsRecipients);

class MessageDetailPane : public QWidget {
  Q_OBJECT

 public:
  // The reader builds its documents away from `gui`'s thread.
  explicit MessageDetailPane(GuiExecutor gui, QWidget* parent = nullptr);
  MessageDetailView& view() const { return *view_; }

 private:
  MessageDetailView* view_;
};

// Keeps the pane showing the model until either is destroyed.
void bindMessageDetailPane(MessageDetailPane& pane, MailWorkspaceViewModel& model, MessageDetailPaneHooks hooks);

}  // namespace tolvanic
