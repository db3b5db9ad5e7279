#include "ui/support/message_boxes.h"

#include <QPushButton>

#include "ui/support/l10n.h"

namespace tolvanic {

namespace {

QMessageBox* warningBox(QWidget* parent, const QString& title, const QString& text) {
  auto* box = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::NoButton, parent);
  box->setTextFormat(Qt::PlainText);
  box->setWindowModality(Qt::WindowModal);
  box->setAttribute(Qt::WA_DeleteOnClose);
  return box;
}

}  // namespace

QMessageBox* openDestructiveConfirmation(QWidget* parent, const QString& title, const QString& text,
                                         const QString& confirm, std::function<void()> onConfirm) {
  auto* box = warningBox(parent, title, text);
  auto* destructive = box->addButton(confirm, QMessageBox::DestructiveRole);
  destructive->setObjectName(QStringLiteral("delete"));
  auto* cancel = box->addButton(L10n::text("Cancel"), QMessageBox::RejectRole);
  cancel->setObjectName(QStringLiteral("cancel"));
  box->setDefaultButton(cancel);  // Return alone never destroys anything
  QObject::connect(destructive, &QPushButton::clicked, box, [onConfirm = std::move(onConfirm)] { onConfirm(); });
  box->open();
  return box;
}

QMessageBox* openWarningAlert(QWidget* parent, const QString& title, const QString& text) {
  auto* box = warningBox(parent, title, text);
  box->addButton(L10n::text("OK"), QMessageBox::RejectRole);
  box->open();
  return box;
}

}  // namespace tolvanic
