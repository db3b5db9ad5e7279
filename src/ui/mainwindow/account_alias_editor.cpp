/*
 * Shows a small window-modal dialog in which the user edits the alias of one mail account. The
 * opening function reads the current name from the defaults and gives the dialog a callback that
 * writes the typed text back, so the dialog itself never touches the store. Save runs that
 * callback and then accepts; Cancel and Escape close the dialog without calling it.
 */
#include "ui/mainwindow/account_alias_editor.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "ui/mainwindow/account_aliases.h"
#include "ui/mainwindow/account_pane_painting.h"
#include "ui/support/l10n.h"
#include "ui/support/palette_follower.h"
#include "ui/support/user_defaults.h"

namespace tolvanic {

// The `account` parameter has been moved from by the time the body runs, so everything below must
// read `account_`.
AccountAliasEditor::AccountAliasEditor(MailAccount account, const QString& alias,
                                       std::function<void(const QString&)> onSave, QWidget* parent)
    : QDialog(parent), account_(std::move(account)), onSave_(std::move(onSave)) {
  setObjectName(QStringLiteral("accountAliasEditor"));
  setWindowTitle(L10n::text("Rename Alias"));
  setFixedWidth(panePixels(380));  // its texts scale with the interface font, so does its width
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(16);

  auto* header = new QVBoxLayout;
  header->setSpacing(4);
  auto* title = new QLabel(L10n::text("Rename Alias"), this);
  // QLabel guesses the format by default; plain text keeps markup-like characters in a string from
  // being rendered.
  title->setTextFormat(Qt::PlainText);
  title->setFont(accountPaneFont(13, QFont::Bold));
  auto* address = new QLabel(QString::fromStdString(account_.emailAddress), this);
  address->setObjectName(QStringLiteral("aliasEditorAddress"));
  address->setTextFormat(Qt::PlainText);
  address->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  address->setFont(accountPaneFont(12));
  // An address of any length wraps, between any two characters where it must, rather than widen the sheet.
  address->setWordWrap(true);
  // An address is left-to-right text; in a mirrored sheet it still starts at the leading edge.
  address->setAlignment(QStyle::visualAlignment(layoutDirection(), Qt::AlignLeft | Qt::AlignVCenter));
  useSecondaryColor(address);
  header->addWidget(title);
  header->addWidget(address);
  column->addLayout(header);

  auto* group = new QVBoxLayout;
  group->setSpacing(6);
  field_ = new QLineEdit(alias, this);
  field_->setObjectName(QStringLiteral("aliasField"));
  field_->setPlaceholderText(L10n::text("Alias"));
  auto* caption = new QLabel(L10n::text("Aliases are stored only on this Mac. Leave blank to use %@.",
                                        {AccountAliases::fallbackName(account_)}),
                             this);
  caption->setObjectName(QStringLiteral("aliasEditorCaption"));
  caption->setTextFormat(Qt::PlainText);
  caption->setWordWrap(true);
  caption->setFont(accountPaneFont(11));
  useSecondaryColor(caption);
  group->addWidget(field_);
  group->addWidget(caption);
  column->addLayout(group);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* cancel = new QPushButton(L10n::text("Cancel"), this);
  cancel->setObjectName(QStringLiteral("aliasCancelButton"));
  // Push buttons in a QDialog are auto-default, so a focused Cancel would take Return for itself.
  // With this off, Return goes to Save even then.
  cancel->setAutoDefault(false);
  auto* saveButton = new QPushButton(L10n::text("Save"), this);
  saveButton->setObjectName(QStringLiteral("aliasSaveButton"));
  saveButton->setDefault(true);
  buttons->addWidget(cancel);
  buttons->addWidget(saveButton);
  column->addLayout(buttons);

  // Escape is the dialog's own reject; Return in the field reaches the default button through returnPressed.
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(saveButton, &QPushButton::clicked, this, &AccountAliasEditor::save);
}

// The text goes out exactly as typed, blank included, and it is left to the callback to interpret
// it. The check matters because calling an empty std::function throws.
void AccountAliasEditor::save() {
  if (onSave_) onSave_(field_->text());
  accept();
}

void AccountAliasEditor::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // With this focus reason QLineEdit does not select its text, as it would when reached by Tab, so
  // typing doesn't replace the whole name.
  field_->setFocus(Qt::OtherFocusReason);
}

// Returns as soon as the dialog is up, before the user has answered. The callback holds its own
// copy of the account but only a reference to `defaults`, which must therefore outlive the dialog.
AccountAliasEditor* openAccountAliasEditor(UserDefaults& defaults, const MailAccount& account, QWidget* parent) {
  const QString current = QString::fromStdString(readAccountAliases(defaults).displayName(account));
  auto* editor = new AccountAliasEditor(
      account, current,
      [&defaults, account](const QString& typed) { saveAccountAlias(defaults, account, typed.toStdString()); }, parent);
  // The dialog deletes itself once closed, so a caller must not use the returned pointer after
  // that; a QPointer would notice the deletion.
  editor->setAttribute(Qt::WA_DeleteOnClose);
  editor->setWindowModality(Qt::WindowModal);
  editor->open();
  return editor;
}

}  // namespace tolvanic
