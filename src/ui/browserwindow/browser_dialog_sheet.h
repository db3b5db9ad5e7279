#pragma once

#include <QDialog>
#include <functional>
#include <string>

#include "ui/browserwindow/browser_session_view_model.h"

class QLabel;
class QLineEdit;
class QPushButton;

// The answer to a page's own dialog (alert, confirm, prompt, leave-page confirmation), window-modal over the browser
// window. Cancel reports (false, ""), OK (Return) reports (true, the prompt field's text; "" for other kinds); each
// press reports once and the sheet stays until its owner closes it. Closing it any other way (Escape, the close box)
// reports dismissedWithoutAnswer() unless the owner closed it quietly.
namespace tolvanic {

class BrowserDialogSheet : public QDialog {
  Q_OBJECT
 public:
  using Respond = std::function<void(bool accepted, const std::string& text)>;

  BrowserDialogSheet(BrowserSessionViewModel::PendingDialog dialog, Respond onRespond, QWidget* parent);

  const BrowserSessionViewModel::PendingDialog& dialog() const { return dialog_; }
  // Closes the sheet without reporting anything (the dialog was answered or replaced).
  void closeQuietly();
  void retranslate();

  static QString titleFor(BrowserDialogKind kind);
  QLineEdit* promptField() const { return field_; }
  QPushButton* okButton() const { return ok_; }
  QPushButton* cancelButton() const { return cancel_; }
  QString titleText() const;

 signals:
  void dismissedWithoutAnswer();

 public slots:
  void reject() override;

 private:
  BrowserSessionViewModel::PendingDialog dialog_;
  Respond onRespond_;
  bool quiet_ = false;
  QLabel* title_;
  QLineEdit* field_ = nullptr;
  QPushButton* cancel_;
  QPushButton* ok_;
};

}  // namespace tolvanic
