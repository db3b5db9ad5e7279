#pragma once

#include <QPointer>
#include <QWidget>
#include <optional>
#include <utility>

#include "common/uuid.h"
#include "domain/mail_account.h"
#include "ui/browserwindow/browser_session_view_model.h"

class QLabel;
class QLineEdit;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QHBoxLayout;
class QFrame;

// Everything inside an account's browser window: the toolbar (back, forward, reload or stop, the address field, the
// last error's sign, the account and its proxy exit), the tab strip when there are two pages or more, the page area
// that follows the session's phase, and the sheet that answers page dialogs. It holds no session state: it shows the
// model and hands every action to it. No control is ever disabled.
namespace tolvanic {

class BrowserCanvasView;
class ElidedLabel;
class BrowserDialogSheet;
class BrowserInstallProgressView;
class BrowserStartupProgressView;

// A rounded label with an optional symbol in front, for the account name and the proxy exit.
class BrowserCapsule : public QWidget {
  Q_OBJECT
 public:
  explicit BrowserCapsule(QWidget* parent = nullptr);
  static constexpr int kWhole = -1;
  // `text` is cut with "…" where the toolbar is short of room, but kept whole up to `wholeUpTo` average characters
  // (kWhole: always whole, for an interface text).
  void setContent(const char* symbol, const QString& text, const QColor& fill, const QColor& ink, int wholeUpTo = 10);
  // New colours for the same symbol and text.
  void setColors(const QColor& fill, const QColor& ink);
  QString text() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QLabel* icon_;
  ElidedLabel* text_;
  const char* symbol_ = nullptr;
  QColor fill_;
};

class BrowserWindowContent : public QWidget {
  Q_OBJECT
 public:
  enum class PageArea { startup, install, canvas, failure, closed };

  BrowserWindowContent(BrowserSessionViewModel* model, Uuid accountID, QWidget* parent = nullptr);

  void setAccount(std::optional<MailAccount> account);
  void retranslate();

  // What is shown, for the tests.
  PageArea pageArea() const;
  QToolButton* stopOrReloadButton() const { return stopOrReload_; }
  QToolButton* backButton() const { return back_; }
  QToolButton* forwardButton() const { return forward_; }
  QLineEdit* addressField() const { return address_; }
  // The room the page (or the state shown in its place) has below the bars.
  QSize pageAreaSize() const;
  QWidget* tabStrip() const;
  QList<QToolButton*> tabButtons() const;
  QList<QToolButton*> tabCloseButtons() const;
  QLabel* errorSign() const { return errorSign_; }
  BrowserCapsule* accountCapsule() const { return accountCapsule_; }
  BrowserCapsule* routeCapsule() const { return routeCapsule_; }
  BrowserCanvasView* canvas() const { return canvas_; }
  BrowserStartupProgressView* startupView() const { return startup_; }
  BrowserInstallProgressView* installView() const { return install_; }
  BrowserDialogSheet* dialogSheet() const;
  // The failure page: a sentence for the user, and the browser's own words behind "Show Details".
  QString failureText() const;
  QString failureDetail() const;
  QToolButton* failureDetailsButton() const { return failureDetailsButton_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // Every colour from the content's own palette; texts and geometry stay as they are.
  void recolour();
  std::pair<QColor, QColor> routeColors() const;
  void showLoading();
  void showError();
  void showRoute();
  void showPages();
  void showPhase();
  void showFrame();
  void showAddress();
  void showDialog();
  bool sessionIsGone() const;

  BrowserSessionViewModel* model_;
  Uuid accountID_;
  std::optional<MailAccount> account_;

  QToolButton* back_;
  QToolButton* forward_;
  QToolButton* stopOrReload_;
  QLabel* lock_;
  QLineEdit* address_;
  QLabel* errorSign_;
  BrowserCapsule* accountCapsule_;
  BrowserCapsule* routeCapsule_;
  QFrame* toolbarDivider_;
  QFrame* tabDivider_;
  QScrollArea* tabScroller_;
  QWidget* tabRow_;
  QHBoxLayout* tabLayout_;
  QStackedWidget* pages_;
  BrowserStartupProgressView* startup_;
  BrowserInstallProgressView* install_;
  BrowserCanvasView* canvas_;
  QWidget* failure_;
  QLabel* failureIcon_;
  QLabel* failureMessage_;
  QLabel* failureHint_;
  QToolButton* failureDetailsButton_;
  QLabel* failureDetail_;
  bool shownGone_ = false;
  QWidget* closed_;
  QLabel* closedIcon_;
  QLabel* closedTitle_;
  QLabel* closedHint_;
  QPointer<BrowserDialogSheet> sheet_;
};

}  // namespace tolvanic
