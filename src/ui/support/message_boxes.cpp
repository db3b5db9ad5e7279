/*
 * Builds warning boxes on the heap, adds their buttons and opens them without waiting, so the
 * answer arrives through a signal after the opening call has returned. Separately, an event filter
 * keeps a button's text red by writing the colour into the button's own palette whenever that
 * palette changes.
 */
#include "ui/support/message_boxes.h"

#include <QEvent>
#include <QPushButton>

#include "ui/support/l10n.h"
#include "ui/support/mail_palette.h"

namespace tolvanic {

namespace {

QMessageBox* warningBox(QWidget* parent, const QString& title, const QString& text) {
  auto* box = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::NoButton, parent);
  box->setTextFormat(Qt::PlainText);
  box->setWindowModality(Qt::WindowModal);
  // The box frees itself, so a returned pointer must not be used after closing.
  box->setAttribute(Qt::WA_DeleteOnClose);
  return box;
}

}  // namespace

QMessageBox* openDestructiveConfirmation(QWidget* parent, const QString& title, const QString& text,
                                         const QString& confirm, std::function<void()> onConfirm) {
  auto* box = warningBox(parent, title, text);
  auto* destructive = box->addButton(confirm, QMessageBox::DestructiveRole);
  destructive->setObjectName(QStringLiteral("delete"));
  // As the one button with RejectRole it is also what QMessageBox takes for Escape.
  auto* cancel = box->addButton(L10n::text("Cancel"), QMessageBox::RejectRole);
  cancel->setObjectName(QStringLiteral("cancel"));
  box->setDefaultButton(cancel);  // Return alone never destroys anything
  // With the box as context the connection ends with it. An empty onConfirm would throw when
  // called.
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

namespace {

// Tints its button at once and again at each palette change of the button.
class DestructiveTint final : public QObject {
 public:
  explicit DestructiveTint(QAbstractButton* button) : QObject(button), button_(button) { tint(); }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == button_ && event->type() == QEvent::PaletteChange && !tinting_) tint();
    return false;
  }

 private:
  void tint() {
    // setPalette() sends PaletteChange back into eventFilter() before it returns; without this
    // flag tint() would call itself again.
    tinting_ = true;
    QPalette tinted = button_->palette();
    // The named red gave 3.83:1 light and 2.73:1 dark on a button's face; these keep 4.5:1 on the darker faces too.
    const bool dark = colorSchemeOf(tinted) == ColorScheme::dark;
    // The scheme is read from the Window role, which the tint leaves alone, so an earlier tint
    // can't sway the next.
    tinted.setColor(QPalette::ButtonText, dark ? QColor(0xff, 0xb4, 0xab) : QColor(0xc0, 0x00, 0x1a));
    button_->setPalette(tinted);
    tinting_ = false;
  }

  QAbstractButton* button_;
  bool tinting_ = false;
};

}  // namespace

void markDestructive(QAbstractButton* button) {
  if (!button) return;
  button->installEventFilter(new DestructiveTint(button));
}

}  // namespace tolvanic
