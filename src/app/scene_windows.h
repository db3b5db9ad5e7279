#pragma once

#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QWidget>
#include <map>

#include "common/uuid.h"

// The three kinds of window the application shows: main windows, the one Settings window and one browser window
// per account. Their contents come with their own areas; until then each shows its title and nothing else.
namespace tolvanic {

class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  static constexpr int minimumWidth = 1200;
  static constexpr int minimumHeight = 760;

  explicit MainWindow(QWidget* parent = nullptr);
  // Re-reads every text in the current interface language.
  void retranslate();

 signals:
  void settingsRequested();
  void quitRequested();

 private:
  QAction* settingsAction_;
  QAction* quitAction_;
  QMenu* appMenu_;
  QLabel* heading_;
};

// A window whose content is its title, rebuilt whenever the interface language changes.
class TitledSceneWindow : public QWidget {
  Q_OBJECT
 public:
  TitledSceneWindow(int minimumWidth, int minimumHeight, QWidget* parent = nullptr);
  void setSceneTitle(const QString& title);

 private:
  QLabel* heading_;
};

class AppScenes : public QObject {
  Q_OBJECT
 public:
  explicit AppScenes(QObject* parent = nullptr);
  ~AppScenes() override;

  // A new main window, shown and centred; every main window offers Settings and Quit.
  MainWindow* openMainWindow();
  // The one Settings window: opened, or brought forward when it is open.
  QWidget* showSettings();
  // The account's browser window: opened, or brought forward when it is open.
  QWidget* showBrowserWindow(const Uuid& accountID);
  // Brings a main window forward, opening one when none is open.
  void activateMainWindow();
  // Applies the current interface language to every open window (titles and texts looked up again).
  void retranslate();

  QList<MainWindow*> mainWindows() const;
  QWidget* settingsWindow() const { return settings_; }
  std::size_t browserWindowCount() const;

 signals:
  void mainWindowShown(MainWindow* window);

 private:
  static void present(QWidget* window);
  static QString browserTitle();

  QList<QPointer<MainWindow>> mainWindows_;
  QPointer<TitledSceneWindow> settings_;
  std::map<Uuid, QPointer<TitledSceneWindow>> browsers_;
};

}  // namespace tolvanic
