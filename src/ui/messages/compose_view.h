#pragma once
// The compose form: a header naming what is written with the primary Send and its progress, then sender,
// recipients, subject and body, and one line for an error or the status, all bound to one ComposeViewModel. The
// window is titled by the subject. A reply opens with the focus in its body, new mail in its recipients. It decides nothing itself: it shows what the model holds (redrawn on every change)
// and passes every edit and press to it. A fixed-size window-modal dialog. Closing it (Esc, the window's close, the
// application quitting) asks "Discard this message?" while the model holds unsent text, and stays open unless the
// user discards; an untouched form, or one whose message was handed over, closes at once (the send still reaches the
// outbox).

#include <QDialog>
#include <QPointer>
#include <functional>
#include <memory>
#include <vector>

#include "ui/messages/compose_view_model.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace tolvanic {

class ComposeView : public QDialog {
  Q_OBJECT

 public:
  static constexpr int formWidth = 560;
  static constexpr int formHeight = 520;
  static constexpr int fieldHeight = 30;

  // With a model the host made (and keeps alive while the form shows).
  explicit ComposeView(ComposeViewModel* model, QWidget* parent = nullptr);
  // Makes and owns its model.
  ComposeView(const ComposeContext& context, ComposeFromScope scope, const std::vector<MailAccount>& accounts,
              std::shared_ptr<PrototypeCoordinating> coordinator, GuiExecutor gui,
              std::function<void()> onSent = nullptr, QWidget* parent = nullptr);

  ComposeViewModel* model() const { return model_; }

  // Every way of closing the form ends here (QDialog routes Esc and close events through it).
  void reject() override;

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void build();
  void render();
  // Asks whether to discard the unsent text, in a box modal to the form; true when the user chose Discard.
  bool confirmDiscard();

  QPointer<ComposeViewModel> model_;
  QLabel* title_ = nullptr;
  QLabel* lockedFromValue_ = nullptr;
  QComboBox* fromMenu_ = nullptr;
  QLabel* fromReason_ = nullptr;
  QLineEdit* to_ = nullptr;
  QLineEdit* subject_ = nullptr;
  QPlainTextEdit* body_ = nullptr;
  QPushButton* send_ = nullptr;
  QWidget* spinner_ = nullptr;
  QLabel* error_ = nullptr;
  QLabel* status_ = nullptr;
  bool asking_ = false;
};

}  // namespace tolvanic
