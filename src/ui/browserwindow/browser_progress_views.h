#pragma once

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <array>
#include <string>
#include <vector>

#include "browser/browser_event.h"
#include "browser/browser_install_progress.h"
#include "ui/support/busy_indicator.h"

class QFrame;
class QPlainTextEdit;

// What the browser window's page area shows before it can show a page: the browser's start-up steps as a checklist
// card, or the first installation of the browser runtime with its last output lines. Both only display what they
// are given; every text is looked up in the interface language when it is set (retranslate() looks them up again).
namespace tolvanic {

enum class BrowserStartupStepState { done, current, waiting };

// The four step titles, in order.
QStringList browserStartupStepTitles();
QString browserStartupHeadline(BrowserStartupStage stage);
// What is already done: one step behind the headline.
QString browserStartupSummary(BrowserStartupStage stage);
QString browserInstallStatusLine(BrowserInstallPhase phase);
// Step `step` against the stage: before it done, at it in progress, after it waiting.
BrowserStartupStepState browserStartupStepState(int step, BrowserStartupStage stage);
// "已完成 n/4 项": the stage's index counts the completed steps (3 at most).
QString browserStartupCountLine(BrowserStartupStage stage);
// What assistive technologies read as the view's value.
QString browserStartupAccessibleValue(BrowserStartupStage stage);

class BrowserStartupProgressView : public QWidget {
  Q_OBJECT
 public:
  explicit BrowserStartupProgressView(QWidget* parent = nullptr);
  void setStage(BrowserStartupStage stage);
  BrowserStartupStage stage() const { return stage_; }
  void retranslate();

  // For the tests: the texts shown.
  QString headlineText() const;
  QString countText() const;
  QString summaryText() const;
  QStringList statusTexts() const;
  // At least the card's height with its tight gaps: the window's smallest size grows with the font and language.
  QSize minimumSizeHint() const override;
  // The card whole with its roomy gaps at its own width: what a window opened around it asks for.
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // The page's height with tight gaps at the card's own width, kept for minimumSizeHint, and with roomy gaps,
  // kept for sizeHint.
  void measureLeast();
  int leastHeight_ = 0;
  QSize roomy_;
  // Every colour from the view's own palette; texts and geometry stay as they are.
  void recolour();
  // The card's roomy gaps where the view has the height for them, tighter ones where the card would not fit
  // otherwise (the window at its smallest, a tall font, a long language); it scrolls only when even those do not.
  void fitHeight();
  void setGaps(bool tight);

  struct Row {
    QLabel* icon;
    BusyIndicator* spinner;
    QLabel* title;
    QLabel* status;
  };
  BrowserStartupStage stage_ = BrowserStartupStage::preparingSession;
  QLabel* badge_;
  QLabel* headline_;
  QLabel* hint_;
  std::array<Row, 4> rows_{};
  std::vector<QFrame*> dividers_;
  QLabel* count_;
  QLabel* summary_;
  QScrollArea* scroll_;
  QVBoxLayout* column_;
  std::vector<QHBoxLayout*> lines_;
};

class BrowserInstallProgressView : public QWidget {
  Q_OBJECT
 public:
  explicit BrowserInstallProgressView(QWidget* parent = nullptr);
  void setProgress(BrowserInstallPhase phase, const std::vector<std::string>& logTail);
  void retranslate();

  QString statusText() const;
  QString logText() const;

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void recolour();

  BrowserInstallPhase phase_ = BrowserInstallPhase::locatingPython;
  std::vector<std::string> logTail_;
  QLabel* status_;
  QLabel* note_;
  QPlainTextEdit* log_;
};

}  // namespace tolvanic
