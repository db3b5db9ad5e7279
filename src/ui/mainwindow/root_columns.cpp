/*
 * Builds the widget for one column of the main window. The mailbox column becomes a real pane: its
 * actions are filled from the context, then the pane is bound to the model, the preferences and
 * the outbox feed. The other two columns get a placeholder with one centred text, which is looked
 * up again on a language change.
 */
#include "ui/mainwindow/root_columns.h"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

#include "ui/mainwindow/mailbox_pane_binding.h"
#include "ui/mainwindow/mailbox_pane_view.h"
#include "ui/support/l10n.h"
#include "ui/workspace/mail_workspace_view_model.h"

namespace tolvanic {

// The key is kept as a pointer, not copied, so its text must outlive the widget; the string
// literals passed below do.
RootColumnPlaceholder::RootColumnPlaceholder(const char* textKey, QWidget* parent)
    : QWidget(parent), textKey_(textKey) {
  auto* layout = new QVBoxLayout(this);
  label_ = new QLabel(this);
  label_->setTextFormat(Qt::PlainText);
  label_->setAlignment(Qt::AlignCenter);
  label_->setWordWrap(true);
  label_->setForegroundRole(QPalette::PlaceholderText);
  layout->addWidget(label_);
  retranslate();
}

QString RootColumnPlaceholder::text() const { return label_->text(); }

void RootColumnPlaceholder::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) retranslate();
  QWidget::changeEvent(event);
}

void RootColumnPlaceholder::retranslate() { label_->setText(L10n::text(textKey_)); }

QWidget* buildRootColumn(RootColumn column, const RootColumnContext& context, QWidget* parent) {
  // Each pane replaces its placeholder here, built from `context`.
  QWidget* built = nullptr;
  switch (column) {
    case RootColumn::mailbox: {
      MailboxPaneActions actions;
      actions.onCompose = context.onCompose;
      // Captures the model's address and not `context`: the callback lives as long as the pane,
      // while the caller's context may be a local that is gone after the build.
      actions.onSelectTarget = [model = &context.model](const MailboxTarget& target) {
        model->selectMailboxTarget(target);
      };
      actions.onRenameAccount = context.onRenameAccount;
      actions.onOpenOutbox = context.onOpenOutbox;
      auto* pane = new MailboxPaneView(std::move(actions), parent);
      bindMailboxPane(*pane, context.model, context.defaults, context.outbox);
      built = pane;
      built->setObjectName(QStringLiteral("mailboxColumn"));
      break;
    }
    case RootColumn::messageList:
      built = new RootColumnPlaceholder("No messages", parent);
      built->setObjectName(QStringLiteral("messageListColumn"));
      break;
    case RootColumn::reader:
      built = new RootColumnPlaceholder("Select a message", parent);
      built->setObjectName(QStringLiteral("readerColumn"));
      break;
  }
  return built;
}

}  // namespace tolvanic
