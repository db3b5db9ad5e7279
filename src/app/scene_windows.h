#pragma once

#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QStyleOptionMenuItem>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "common/uuid.h"
#include "ui/browserwindow/browser_account_window.h"
#include "ui/support/user_defaults.h"

// The three kinds of window the application shows: main windows, the one Settings window and one browser window
// per account. A main window shows the content its scenes' factory builds (the mail workspace), or its title when
// there is none; the other windows show their title until their own areas come.
namespace tolvanic {

// The application menu's list. Right to left, the bidirectional algorithm takes a shortcut's trailing punctuation to
// the other end ("Ctrl+," shows as ",+Ctrl"): the shortcut it draws is marked left-to-right on both sides. Only what
// is drawn carries the marks; the actions' texts, which screen readers read, stay plain.
class AppMenuList final : public QMenu {
  Q_OBJECT
 public:
  using QMenu::QMenu;
  // An item's text as the menu draws it, its shortcut after a tab.
  QString shownText(const QAction* action) const;

 protected:
  void initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const override;
};

// The application's menu. Every window has its own, so its shortcuts work in whichever window is active and a
// window left on its own can still bring back a main window or quit.
class AppMenu : public QObject {
  Q_OBJECT
 public:
  enum class Items { settingsAndQuit, withMainWindow };
  AppMenu(QMenuBar* bar, Items items);
  // Re-reads the texts in the current interface language and layout direction.
  void retranslate();

 signals:
  void mainWindowRequested();
  void settingsRequested();
  void quitRequested();

 private:
  QMenu* menu_;
  QAction* mainWindowAction_ = nullptr;
  QAction* settingsAction_;
  QAction* quitAction_;
};

class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  // The least size of the content below the menu bar; larger where the content needs more.
  static constexpr int minimumWidth = 1200;
  static constexpr int minimumHeight = 760;

  explicit MainWindow(QWidget* parent = nullptr);
  // Re-reads every text in the current interface language; the content is built again around its state.
  void retranslate();
  AppMenu* appMenu() const { return appMenu_; }
  // Replaces the title shown until now; the window owns `content`.
  void setContent(QWidget* content);
  QWidget* content() const { return content_; }

 private:
  AppMenu* appMenu_;
  QPointer<QWidget> content_;
};

// A window whose content is its title, rebuilt whenever the interface language changes.
class TitledSceneWindow : public QWidget {
  Q_OBJECT
 public:
  TitledSceneWindow(int minimumWidth, int minimumHeight, QWidget* parent = nullptr);
  void setSceneTitle(const QString& title);
  AppMenu* appMenu() const { return appMenu_; }

 private:
  AppMenu* appMenu_;
  QLabel* heading_;
};

class AppScenes : public QObject {
  Q_OBJECT
 public:
  explicit AppScenes(QObject* parent = nullptr);
  ~AppScenes() override;

  // Builds the content of each main window opened from now on.
  using MainContentFactory = std::function<QWidget*(MainWindow& window)>;
  void setMainContentFactory(MainContentFactory factory) { mainContentFactory_ = std::move(factory); }

  // Builds the Settings window's content afresh on each opening; without it the window shows its title.
  using SettingsFactory = std::function<QWidget*()>;
  void setSettingsFactory(SettingsFactory factory) { settingsFactory_ = std::move(factory); }

  // Where main windows were last left, kept in `defaults` per arrangement of screens, as the desktop keeps other
  // applications' windows; without it (or on a new arrangement) a main window opens at its minimum size, centred.
  void setPlacementDefaults(std::shared_ptr<UserDefaults> defaults) { placementDefaults_ = std::move(defaults); }
  // The user-defaults key of the main window's placement on the screens as they are now arranged.
  static std::string mainWindowPlacementKey();

  // A new main window, shown where the last one was left on these screens, else centred. Every window offers
  // Settings and Quit; the others also a main window.
  MainWindow* openMainWindow();
  // The one Settings window: opened, or brought forward when it is open.
  QWidget* showSettings();
  // The account's browser window: opened, or brought forward when it is open. Without browser services (an
  // environment without them, in window tests) it shows its title only.
  QWidget* showBrowserWindow(const Uuid& accountID);
  void setBrowserWindowServices(BrowserWindowServices services) { browserServices_ = std::move(services); }
  // The account editor for a new account in a window of its own ("Add Account"): opened, or brought forward. The
  // factory builds the editor (the window owns it); without one the Settings window shows instead.
  using AccountEditorFactory = std::function<QWidget*()>;
  void setAccountEditorFactory(AccountEditorFactory factory) { accountEditorFactory_ = std::move(factory); }
  QWidget* showAccountEditor();
  // The outbox list in a window of its own ("Outbox"): opened, or brought forward; the factory builds the list (the
  // window owns it). Null without a factory.
  using OutboxFactory = std::function<QWidget*()>;
  void setOutboxFactory(OutboxFactory factory) { outboxFactory_ = std::move(factory); }
  QWidget* showOutbox();
  QWidget* outboxWindow() const { return outbox_; }
  // Brings a main window forward, opening one when none is open.
  void activateMainWindow();
  // Applies the current interface language to every open window (titles and texts looked up again).
  void retranslate();

  QList<MainWindow*> mainWindows() const;
  QWidget* settingsWindow() const { return settings_; }
  std::size_t browserWindowCount() const;

 signals:
  void mainWindowShown(MainWindow* window);
  // Quit was chosen in a window; the application quits (queued).
  void quitRequested();

 private:
  void connectMenu(AppMenu* menu);
  // Shows the window; one not yet visible and not `placed` opens at the size its content asks for in the fonts and
  // language in use (openingSize), within the screen's available area and never below its minimum, centred.
  static void present(QWidget* window, bool placed = false);
  // present, and a window opened so grows while what it shows needs more room, until it is sized by someone else.
  static void presentGrowingWithContent(QWidget* window);
  // The window in `window` (built around the factory's content when there is none), shown or brought forward.
  static QWidget* showContentWindow(QPointer<QWidget>& window, const char* name, const char* titleKey, QSize minimum,
                                    const std::function<QWidget*()>& factory);
  bool restorePlacement(MainWindow& window) const;
  void keepPlacement(const MainWindow& window) const;
  bool eventFilter(QObject* watched, QEvent* event) override;
  static QString browserTitle();

  MainContentFactory mainContentFactory_;
  QList<QPointer<MainWindow>> mainWindows_;
  QPointer<QWidget> settings_;
  SettingsFactory settingsFactory_;
  std::optional<BrowserWindowServices> browserServices_;
  std::map<Uuid, QPointer<QWidget>> browsers_;
  AccountEditorFactory accountEditorFactory_;
  QPointer<QWidget> accountEditor_;
  std::shared_ptr<UserDefaults> placementDefaults_;
  OutboxFactory outboxFactory_;
  QPointer<QWidget> outbox_;
};

}  // namespace tolvanic
