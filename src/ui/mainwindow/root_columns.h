#pragma once

#include <QWidget>
#include <functional>

#include "common/uuid.h"

class QLabel;
class QUrl;

// The three columns of the main window beside the account pane, built from the window's one workspace model. A pane
// of this library is placed in buildRootColumn; a pane of a library that builds on this one comes in through the
// root view's column builder (RootViewServices::columnBuilder, given by the application). Until its pane is placed,
// a column shows the pane's empty-state text.
namespace tolvanic {

class AccountPaneLayoutState;
class MailWorkspaceViewModel;
class MailboxPaneOutboxFeed;
class UserDefaults;

enum class RootColumn { mailbox, messageList, reader };

// What the window's columns reach: the one model, the layout state, the preferences and the window's actions.
struct RootColumnContext {
  MailWorkspaceViewModel& model;
  AccountPaneLayoutState& layoutState;
  UserDefaults& defaults;
  std::function<void()> onOpenSettings;
  std::function<void()> onCompose;
  std::function<void(const Uuid&)> onRenameAccount;
  // A link clicked in a message body, with the id of the account whose message holds it.
  std::function<void(const QUrl&, const Uuid&)> onOpenLink;
  // The outbox counts the mailbox pane shows (may be null), and its row's action.
  const MailboxPaneOutboxFeed* outbox = nullptr;
  std::function<void()> onOpenOutbox;
};

// The column's pane, or its placeholder while the pane is not yet placed.
QWidget* buildRootColumn(RootColumn column, const RootColumnContext& context, QWidget* parent);

// A column that shows one centred text from the string tables, looked up again on a language change.
class RootColumnPlaceholder : public QWidget {
  Q_OBJECT
 public:
  RootColumnPlaceholder(const char* textKey, QWidget* parent = nullptr);
  QString text() const;

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void retranslate();

  const char* textKey_;
  QLabel* label_;
};

}  // namespace tolvanic
