#include "app/scene_windows.h"

#include <QAction>
#include <QEvent>
#include <QApplication>
#include <QMenuBar>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/mainwindow/root_view.h"
#include "ui/support/accessible_windows.h"
#include "ui/support/content_sized_scroll_area.h"
#include "ui/support/l10n.h"
#include "ui/support/least_size_layout.h"

namespace tolvanic {

namespace {

// What a window shown where it was never placed asks for: its content's size hint, which holds its texts, lists
// and forms whole in the fonts and language in use. A main window is as wide as its content asks (room for the
// expanded account pane) and its height is its least.
QSize openingSize(const QWidget& window) {
  if (const auto* main = qobject_cast<const MainWindow*>(&window)) {
    return main->content() ? QSize(main->content()->sizeHint().width(), 0) : QSize();
  }
  return window.sizeHint();
}

// The size `window` opens at for `wanted`: within the screen's available area, never below its minimum.
QSize withinScreen(const QWidget& window, QSize wanted) {
  QSize size = window.minimumSize().expandedTo(wanted);
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    size = size.boundedTo(screen->availableGeometry().size()).expandedTo(window.minimumSize());
  return size;
}

// How much taller the forms in `window` need to be to show whole as they are now laid out: negative where they have
// room to spare below them.
int formShortfall(const QWidget& window) {
  int shortfall = 0;
  for (const QScrollArea* area : window.findChildren<QScrollArea*>()) {
    const QWidget* form = area->widget();
    if (!dynamic_cast<const ContentSizedScrollArea*>(area) || area->window() != &window || !area->isVisible() || !form)
      continue;
    const int across = area->viewport()->width();
    shortfall += (form->hasHeightForWidth() ? form->heightForWidth(across) : form->sizeHint().height()) -
                 area->viewport()->height();
  }
  return shortfall;
}

// Fits a window opened at its content's size to its forms as laid out at the width it got, and grows it while its
// content grows (what it shows arrives from the store after it opened, or a note appears), until someone gives it
// another size.
class GrowsWithContent final : public QObject {
 public:
  explicit GrowsWithContent(QWidget* window) : QObject(window), window_(window), opened_(window->size()) {
    setObjectName(QStringLiteral("growsWithContent"));
    window->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const auto type = event->type();
    if (watched == window_ && !queued_ &&
        (type == QEvent::LayoutRequest || type == QEvent::Show || type == QEvent::Resize)) {
      queued_ = true;  // once the layouts have run
      QMetaObject::invokeMethod(this, &GrowsWithContent::fit, Qt::QueuedConnection);
    }
    return false;
  }

 private:
  void fit() {
    queued_ = false;
    if (!window_->isVisible()) return;
    // Its width may follow its content otherwise (a minimum that grew, a window that widens for its own parts);
    // another height is someone else's.
    if (window_->height() != opened_.height() || window_->isMaximized() || window_->isFullScreen()) {
      deleteLater();  // sized by someone else: left as they left it
      return;
    }
    opened_ = window_->size();
    QSize wanted = opened_.expandedTo(QSize(withinScreen(*window_, openingSize(*window_)).width(), 0));
    wanted.rheight() += formShortfall(*window_);
    wanted = withinScreen(*window_, wanted);
    if (wanted == opened_) return;
    QRect frame = window_->frameGeometry();
    const QPoint centre = frame.center();
    frame.setSize(frame.size() + wanted - opened_);
    frame.moveCenter(centre);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
      const QRect room = screen->availableGeometry();
      frame.moveLeft(std::clamp(frame.left(), room.left(), std::max(room.left(), room.right() + 1 - frame.width())));
      frame.moveTop(std::clamp(frame.top(), room.top(), std::max(room.top(), room.bottom() + 1 - frame.height())));
    }
    opened_ = wanted;
    window_->resize(wanted);
    window_->move(frame.topLeft());
  }

  QWidget* window_;
  QSize opened_;
  bool queued_ = false;
};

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

QString AppMenuList::shownText(const QAction* action) const {
  QStyleOptionMenuItem option;
  initStyleOption(&option, action);
  return option.text;
}

void AppMenuList::initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const {
  QMenu::initStyleOption(option, action);
  const auto tab = option->text.indexOf(u'\t');
  if (tab < 0 || !isRightToLeft()) return;
  const QChar leftToRight(0x200E);
  option->text = option->text.left(tab + 1) + leftToRight + option->text.mid(tab + 1) + leftToRight;
}

AppMenu::AppMenu(QMenuBar* bar, Items items) : QObject(bar) {
  menu_ = new AppMenuList(QStringLiteral("Tolvanic"), bar);
  bar->addMenu(menu_);
  if (items == Items::withMainWindow) {
    mainWindowAction_ = menu_->addAction(QString());
    mainWindowAction_->setObjectName(QStringLiteral("app.mainWindow"));
    connect(mainWindowAction_, &QAction::triggered, this, &AppMenu::mainWindowRequested);
  }
  settingsAction_ = menu_->addAction(QString());
  settingsAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
  settingsAction_->setObjectName(QStringLiteral("app.settings"));
  menu_->addSeparator();
  quitAction_ = menu_->addAction(QString());
  // Ctrl+Q as every Linux desktop has it (the standard key is empty where no desktop theme is loaded).
  quitAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  quitAction_->setObjectName(QStringLiteral("app.quit"));
  connect(settingsAction_, &QAction::triggered, this, &AppMenu::settingsRequested);
  connect(quitAction_, &QAction::triggered, this, &AppMenu::quitRequested);
  retranslate();
}

void AppMenu::retranslate() {
  if (mainWindowAction_) mainWindowAction_->setText(L10n::text("Main Window"));
  settingsAction_->setText(L10n::text("Settings…"));
  quitAction_->setText(L10n::text("Quit"));
}

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
  setAttribute(Qt::WA_DeleteOnClose);
  // The main window's title is the application's name in every language.
  setWindowTitle(QStringLiteral("Tolvanic"));
  appMenu_ = new AppMenu(menuBar(), AppMenu::Items::settingsAndQuit);
  QLabel* heading = makeHeading(nullptr);
  heading->setText(windowTitle());
  setContent(heading);
}

void MainWindow::setContent(QWidget* content) {
  // No minimum size of the window's own: the content's, never below the least size, follows the fonts and language.
  auto* holder = new QWidget(this);
  layOutAtLeast(holder, content, {minimumWidth, minimumHeight});
  content_ = content;
  setCentralWidget(holder);
}

void MainWindow::retranslate() {
  appMenu_->retranslate();
  if (auto* root = qobject_cast<InboxRootView*>(content_.data())) root->rebuildContent();
}

TitledSceneWindow::TitledSceneWindow(int minimumWidth, int minimumHeight, QWidget* parent)
    : QWidget(parent, Qt::Window) {
  setAttribute(Qt::WA_DeleteOnClose);
  heading_ = makeHeading(this);
  auto* bar = new QMenuBar(this);
  layOutAtLeast(this, heading_, {minimumWidth, minimumHeight})->setMenuBar(bar);
  appMenu_ = new AppMenu(bar, AppMenu::Items::withMainWindow);
}

void TitledSceneWindow::setSceneTitle(const QString& title) {
  setWindowTitle(title);
  heading_->setText(title);
  appMenu_->retranslate();
}

AppScenes::AppScenes(QObject* parent) : QObject(parent) {
  exposeWindowsAsFrames();  // Settings, browser, outbox: windows to a screen reader, as the main window is
  connect(this, &AppScenes::quitRequested, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

void AppScenes::connectMenu(AppMenu* menu) {
  connect(menu, &AppMenu::mainWindowRequested, this, [this] { activateMainWindow(); });
  connect(menu, &AppMenu::settingsRequested, this, [this] { showSettings(); });
  connect(menu, &AppMenu::quitRequested, this, &AppScenes::quitRequested);
}

AppScenes::~AppScenes() {
  for (const auto& window : mainWindows_) {
    if (window && window->isVisible()) keepPlacement(*window);
    delete window.data();
  }
  delete settings_.data();
  delete accountEditor_.data();
  delete outbox_.data();
  for (const auto& [id, window] : browsers_) delete window.data();
}

std::string AppScenes::mainWindowPlacementKey() {
  // One key per arrangement: each screen's size and place, in the order the system lists them.
  std::string key = "tolvanic.mainWindow.placement";
  for (const QScreen* screen : QGuiApplication::screens()) {
    const QRect area = screen->geometry();
    key += "." + std::to_string(area.width()) + "x" + std::to_string(area.height()) + "_" + std::to_string(area.x()) +
           "_" + std::to_string(area.y());
  }
  return key;
}

bool AppScenes::restorePlacement(MainWindow& window) const {
  if (!placementDefaults_) return false;
  const auto stored = placementDefaults_->string(mainWindowPlacementKey());
  if (!stored) return false;
  // Qt checks the stored frame against the screens and pulls a window that would be off them back onto one.
  return window.restoreGeometry(QByteArray::fromBase64(QByteArray::fromStdString(*stored)));
}

void AppScenes::keepPlacement(const MainWindow& window) const {
  if (!placementDefaults_) return;
  placementDefaults_->setString(mainWindowPlacementKey(), window.saveGeometry().toBase64().toStdString());
}

bool AppScenes::eventFilter(QObject* watched, QEvent* event) {
  // Kept as the window goes; the application's end deletes open windows without closing them (see the destructor).
  if (event->type() == QEvent::Close) {
    if (auto* window = qobject_cast<MainWindow*>(watched)) keepPlacement(*window);
  }
  return QObject::eventFilter(watched, event);
}

void AppScenes::present(QWidget* window, bool placed) {
  if (!window->isVisible() && !placed) {
    // A window whose minimum is its layout's has it once the layout has run. Its menu bar counts from the start:
    // a layout counts only a bar not hidden, and a window's child is hidden until shown with it. Its sizes are
    // measured afresh: layouts of a window never shown still hold what they measured while it was being built.
    if (QLayout* layout = window->layout()) {
      if (QWidget* bar = layout->menuBar()) bar->setVisible(true);
      forgetLaidOutSizes(window);
      layout->activate();
    }
    window->resize(withinScreen(*window, openingSize(*window)));
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
      QRect frame = window->frameGeometry();
      frame.moveCenter(screen->availableGeometry().center());
      window->move(frame.topLeft());
    }
  }
  // A minimised window comes back as it was (maximised stays maximised).
  if (window->isMinimized()) window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
  window->show();
  window->raise();
  window->activateWindow();
}

MainWindow* AppScenes::openMainWindow() {
  auto* window = new MainWindow();
  if (mainContentFactory_) {
    if (QWidget* content = mainContentFactory_(*window)) window->setContent(content);
  }
  connectMenu(window->appMenu());
  mainWindows_.append(window);
  window->installEventFilter(this);
  present(window, restorePlacement(*window));
  emit mainWindowShown(window);
  return window;
}

QWidget* AppScenes::showSettings() {
  if (!settings_ && settingsFactory_) {
    // A new window on every opening, so that only the selection carries over.
    auto* window = settingsFactory_();
    window->setAttribute(Qt::WA_DeleteOnClose);
    auto* bar = new QMenuBar(window);
    if (window->layout()) window->layout()->setMenuBar(bar);
    connectMenu(new AppMenu(bar, AppMenu::Items::withMainWindow));
    settings_ = window;
  } else if (!settings_) {
    auto* placeholder = new TitledSceneWindow(800, 500);
    placeholder->setObjectName(QStringLiteral("settings"));
    connectMenu(placeholder->appMenu());
    placeholder->setSceneTitle(L10n::text("Settings"));
    settings_ = placeholder;
  }
  // Its pages differ in height: the window grows to the one the user turns to, until they size it themselves.
  presentGrowingWithContent(settings_);
  return settings_;
}

void AppScenes::presentGrowingWithContent(QWidget* window) {
  const bool opening = !window->isVisible();
  present(window);
  if (opening && !window->findChild<QObject*>(QStringLiteral("growsWithContent"), Qt::FindDirectChildrenOnly))
    new GrowsWithContent(window);
}

QWidget* AppScenes::showContentWindow(QPointer<QWidget>& window, const char* name, const char* titleKey, QSize minimum,
                                      const std::function<QWidget*()>& factory) {
  if (!window) {
    auto* frame = new QWidget;
    frame->setObjectName(QString::fromLatin1(name));
    frame->setAttribute(Qt::WA_DeleteOnClose);
    frame->setWindowTitle(L10n::text(titleKey));
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    QWidget* content = factory();
    layout->addWidget(content);
    // Content that names what it shows (the account a form has saved) titles the window from then on.
    if (!content->windowTitle().isEmpty()) frame->setWindowTitle(content->windowTitle());
    connect(content, &QWidget::windowTitleChanged, frame, &QWidget::setWindowTitle);
    // No smaller than its content needs in the fonts and language in use.
    frame->setMinimumSize(minimum.expandedTo(frame->minimumSizeHint()));
    window = frame;
  }
  presentGrowingWithContent(window);
  return window;
}

QWidget* AppScenes::showAccountEditor() {
  if (!accountEditorFactory_) return showSettings();
  return showContentWindow(accountEditor_, "accountEditor", "Add Account", QSize(560, 640), accountEditorFactory_);
}

QWidget* AppScenes::showOutbox() {
  if (!outboxFactory_) return nullptr;
  return showContentWindow(outbox_, "outbox", "Outbox", QSize(520, 420), outboxFactory_);
}

QString AppScenes::browserTitle() { return L10n::text("Browser"); }

QWidget* AppScenes::showBrowserWindow(const Uuid& accountID) {
  auto& window = browsers_[accountID];
  if (!window && browserServices_) {
    auto* browser = new BrowserAccountWindow(accountID, *browserServices_);
    auto* bar = new QMenuBar(browser);
    browser->setMenuBar(bar);
    connectMenu(new AppMenu(bar, AppMenu::Items::withMainWindow));
    window = browser;
  } else if (!window) {
    auto* placeholder = new TitledSceneWindow(800, 500);
    placeholder->setObjectName(QStringLiteral("account-browser"));
    connectMenu(placeholder->appMenu());
    placeholder->setSceneTitle(browserTitle());
    window = placeholder;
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
  present(windows.last(), false);
}

void AppScenes::retranslate() {
  for (MainWindow* window : mainWindows()) window->retranslate();
  if (auto* titled = qobject_cast<TitledSceneWindow*>(settings_.data())) titled->setSceneTitle(L10n::text("Settings"));
  if (settings_ && !qobject_cast<TitledSceneWindow*>(settings_.data())) {
    settings_->setWindowTitle(L10n::text("Settings"));
    if (auto* menu = settings_->findChild<AppMenu*>()) menu->retranslate();
  }
  // A browser window re-reads its texts in place: its session stays open.
  for (const auto& [id, window] : browsers_) {
    if (auto* browser = qobject_cast<BrowserAccountWindow*>(window.data())) {
      browser->retranslate();
      if (auto* menu = browser->findChild<AppMenu*>()) menu->retranslate();
    } else if (auto* placeholder = qobject_cast<TitledSceneWindow*>(window.data())) {
      placeholder->setSceneTitle(browserTitle());
    }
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
