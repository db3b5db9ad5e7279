#pragma once
// The compose form's question "Discard this message?" as a test meets it: it runs its own event loop inside the
// close, so the answer is given from a timer once the box shows, with the keys or the click a user would use.

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

namespace tolvanic::testing_messages {

// What the box showed when it was answered.
struct DiscardQuestionSeen {
  int times = 0;
  QString text;
  QString discardTitle;
  QString keepTitle;
  bool keepIsDefault = false;
};

// Answers every question that shows from now on with `answer` (a key press or a click on the box), until the
// returned object goes; `seen` records each one.
class DiscardQuestionAnswerer {
 public:
  DiscardQuestionAnswerer(std::function<void(QMessageBox&)> answer, DiscardQuestionSeen& seen)
      : answer_(std::move(answer)), seen_(seen) {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
    timer_.start();
  }

  static void pressReturn(QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Return); }
  static void pressEscape(QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Escape); }
  static void clickDiscard(QMessageBox& box) {
    QTest::mouseClick(box.findChild<QPushButton*>(QStringLiteral("discard")), Qt::LeftButton);
  }

 private:
  void poll() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || box->objectName() != QLatin1String("discardQuestion") || !box->isVisible() || box == answered_) return;
    answered_ = box;
    ++seen_.times;
    seen_.text = box->text();
    auto* discard = box->findChild<QPushButton*>(QStringLiteral("discard"));
    auto* keep = box->findChild<QPushButton*>(QStringLiteral("keepEditing"));
    seen_.discardTitle = discard ? discard->text() : QString();
    seen_.keepTitle = keep ? keep->text() : QString();
    seen_.keepIsDefault = keep && box->defaultButton() == keep;
    answer_(*box);
  }

  std::function<void(QMessageBox&)> answer_;
  DiscardQuestionSeen& seen_;
  QTimer timer_;
  QPointer<QMessageBox> answered_;
};

}  // namespace tolvanic::testing_messages
