/*
 * Builds the dialog as one column of title, message, optional answer field and buttons. The
 * buttons only call onRespond_ and leave the sheet open, while closing runs through reject() or
 * closeQuietly(), which share quiet_ to decide whether the dismissal is signalled. Texts that
 * depend on the language are set in retranslate(), which the constructor calls last because it
 * needs the labels and buttons to exist.
 */
#include "ui/browserwindow/browser_dialog_sheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/support/l10n.h"

namespace tolvanic {

BrowserDialogSheet::BrowserDialogSheet(BrowserSessionViewModel::PendingDialog dialog, Respond onRespond,
                                       QWidget* parent)
    : QDialog(parent), dialog_(std::move(dialog)), onRespond_(std::move(onRespond)) {
  setWindowModality(Qt::WindowModal);
  setFixedWidth(380);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 20, 20, 20);
  column->setSpacing(14);
  title_ = new QLabel(this);
  title_->setTextFormat(Qt::PlainText);
  QFont headline = title_->font();
  headline.setWeight(QFont::DemiBold);
  title_->setFont(headline);
  column->addWidget(title_);
  auto* message = new QLabel(QString::fromStdString(dialog_.message), this);
  // The message comes from the page, so any markup in it is shown as typed rather than rendered.
  message->setTextFormat(Qt::PlainText);
  message->setWordWrap(true);
  message->setTextInteractionFlags(Qt::TextSelectableByMouse);
  column->addWidget(message);
  // For the other kinds field_ stays null, which the OK handler and retranslate() test for.
  if (dialog_.kind == BrowserDialogKind::prompt) {
    field_ = new QLineEdit(this);
    field_->setText(QString::fromStdString(dialog_.defaultText));  // the page's default answer
    column->addWidget(field_);
  }
  auto* buttons = new QHBoxLayout();
  buttons->addStretch();
  cancel_ = new QPushButton(this);
  ok_ = new QPushButton(this);
  // Push buttons in a QDialog are auto-default; without this, Return would press Cancel while it
  // has the focus.
  cancel_->setAutoDefault(false);
  ok_->setDefault(true);
  buttons->addWidget(cancel_);
  buttons->addWidget(ok_);
  column->addLayout(buttons);
  connect(cancel_, &QPushButton::clicked, this, [this] { onRespond_(false, std::string()); });
  connect(ok_, &QPushButton::clicked, this,
          [this] { onRespond_(true, field_ ? field_->text().toStdString() : std::string()); });
  retranslate();
}

QString BrowserDialogSheet::titleFor(BrowserDialogKind kind) {
  switch (kind) {
    case BrowserDialogKind::alert:
      return L10n::text("页面提示");
    case BrowserDialogKind::confirm:
      return L10n::text("页面确认");
    case BrowserDialogKind::prompt:
      return L10n::text("页面输入");
    case BrowserDialogKind::beforeunload:
      return L10n::text("离开页面确认");
  }
  return {};
}

void BrowserDialogSheet::retranslate() {
  title_->setText(titleFor(dialog_.kind));
  setWindowTitle(title_->text());
  if (field_) field_->setPlaceholderText(L10n::text("Response"));
  cancel_->setText(L10n::text("Cancel"));
  ok_->setText(L10n::text("OK"));
}

QString BrowserDialogSheet::titleText() const { return title_->text(); }

// Calls the base class directly, past the override that signals. The flag also silences any later
// reject().
void BrowserDialogSheet::closeQuietly() {
  quiet_ = true;
  QDialog::reject();
}

void BrowserDialogSheet::reject() {
  if (!quiet_) emit dismissedWithoutAnswer();
  // Set after the signal, so a second reject() does not report the dismissal again.
  quiet_ = true;
  QDialog::reject();
}

}  // namespace tolvanic
