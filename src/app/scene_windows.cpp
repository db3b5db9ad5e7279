#include "app/scene_windows.h"

#include <QAction>
#include <QApplication>
#include <QMenuBar>
#include <QScreen>
#include <QVBoxLayout>

#include "ui/support/l10n.h"

namespace tolvanic {

namespace {

QLabel* makeHeading(QWidget* parent) {
  auto* heading = new QLabel(parent);
  heading->setAlignment(Qt::AlignCenter);
  QFont font = heading->font();
  font.setPointSizeF(font.pointSizeF() * 1.8);
  font.setWeight(QFont::DemiBold);
  heading->setFont(font);
  heading->setForegroundRole(QPalette::WindowText);
  return heading;
}

}  // namespace

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
  setAttribute(Qt::WA_DeleteOnClose);
  // The main window's title is the application's name in every language.
  setWindowTitle(QStringLiteral("Tolvanic"));
  setMinimumSize(minimumWidth, minimumHeight);
  appMenu_ = menuBar()->addMenu(QStringLiteral("Tolvanic"));
  settingsAction_ = appMenu_->addAction(QString());
  settingsAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
  settingsAction_->setShortcutContext(Qt::ApplicationShortcut);
  settingsAction_->setObjectName(QStringLiteral("app.settings"));
  appMenu_->addSeparator();
  quitAction_ = appMenu_->addAction(QString());
  quitAction_->setShortcut(QKeySequence::Quit);
  connect(settingsAction_, &QAction::triggered, this, &MainWindow::settingsRequested);
  connect(quitAction_, &QAction::triggered, this, &MainWindow::quitRequested);
  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  heading_ = makeHeading(central);
  heading_->setText(windowTitle());
  layout->addWidget(heading_);
  setCentralWidget(central);
  retranslate();
}

void MainWindow::retranslate() {
  settingsAction_->setText(L10n::text("Settings…"));
  quitAction_->setText(L10n::text("Quit"));
}

TitledSceneWindow::TitledSceneWindow(int minimumWidth, int minimumHeight, QWidget* parent)
    : QWidget(parent, Qt::Window) {
  setAttribute(Qt::WA_DeleteOnClose);
  setMinimumSize(minimumWidth, minimumHeight);
  auto* layout = new QVBoxLayout(this);
  heading_ = makeHeading(this);
  layout->addWidget(heading_);
}

void TitledSceneWindow::setSceneTitle(const QString& title) {
  setWindowTitle(title);
  heading_->setText(title);
}

AppScenes::AppScenes(QObject* parent) : QObject(parent) {}

AppScenes::~AppScenes() {
  for (const auto& window : mainWindows_) delete window.data();
  delete settings_.data();
  for (const auto& [id, window] : browsers_) delete window.data();
}

void AppScenes::present(QWidget* window) {
  if (!window->isVisible()) {
    window->resize(window->minimumSize());
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
      QRect frame = window->frameGeometry();
      frame.moveCenter(screen->availableGeometry().center());
      window->move(frame.topLeft());
    }
  }
  window->show();
  window->raise();
  window->activateWindow();
}

MainWindow* AppScenes::openMainWindow() {
  auto* window = new MainWindow();
  connect(window, &MainWindow::settingsRequested, this, [this] { showSettings(); });
  connect(window, &MainWindow::quitRequested, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
  mainWindows_.append(window);
  present(window);
  emit mainWindowShown(window);
  return window;
}

QWidget* AppScenes::showSettings() {
  if (!settings_) {
    settings_ = new TitledSceneWindow(800, 500);
    settings_->setObjectName(QStringLiteral("settings"));
    settings_->setSceneTitle(L10n::text("Settings"));
  }
  present(settings_);
  return settings_;
}

QString AppScenes::browserTitle() { return L10n::text("Browser"); }

QWidget* AppScenes::showBrowserWindow(const Uuid& accountID) {
  auto& window = browsers_[accountID];
  if (!window) {
    // The browser window's own view will set its size; until then it takes the Settings window's.
    window = new TitledSceneWindow(800, 500);
    window->setObjectName(QStringLiteral("account-browser"));
    window->setSceneTitle(browserTitle());
  }
  present(window);
  return window;
}

void AppScenes::activateMainWindow() {
  const auto windows = mainWindows();
  if (windows.isEmpty()) {
    openMainWindow();
    return;
  }
  present(windows.last());
}

void AppScenes::retranslate() {
  for (MainWindow* window : mainWindows()) window->retranslate();
  if (settings_) settings_->setSceneTitle(L10n::text("Settings"));
  for (const auto& [id, window] : browsers_) {
    if (window) window->setSceneTitle(browserTitle());
  }
}

QList<MainWindow*> AppScenes::mainWindows() const {
  QList<MainWindow*> open;
  for (const auto& window : mainWindows_) {
    if (window) open.append(window.data());
  }
  return open;
}

std::size_t AppScenes::browserWindowCount() const {
  std::size_t count = 0;
  for (const auto& [id, window] : browsers_) count += window ? 1 : 0;
  return count;
}

}  // namespace tolvanic
