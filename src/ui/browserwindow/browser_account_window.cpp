#include "ui/browserwindow/browser_account_window.h"

#include <QCloseEvent>
#include <QLayout>
#include <QMenuBar>
#include <QScreen>
#include <algorithm>

#include "async/attempt.h"
#include "ui/browserwindow/browser_frame_geometry.h"
#include "ui/browserwindow/browser_session_view_model.h"
#include "ui/browserwindow/browser_window_content.h"
#include "ui/support/bidi_text.h"
#include "ui/support/l10n.h"
#include "ui/support/least_size_layout.h"

namespace tolvanic {

BrowserAccountWindow::BrowserAccountWindow(Uuid accountID, BrowserWindowServices services, QWidget* parent)
    : QWidget(parent, Qt::Window), accountID_(accountID), services_(std::move(services)) {
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName(QStringLiteral("account-browser"));
  model_ = new BrowserSessionViewModel(services_.manager, services_.gui, services_.decoder, this);
  content_ = new BrowserWindowContent(model_, accountID_, this);
  layOutAtLeast(this, content_, {kMinimumWidth, kMinimumHeight});
  retranslate();
  connect(model_, &BrowserSessionViewModel::viewportChanged, this, &BrowserAccountWindow::fitPage);
}

void BrowserAccountWindow::fitPage() {
  // Opened at the size of its start-up card, the window would draw a desktop-sized page at half its size or less,
  // its words too small to read: the first time the page's size is known it grows to show the page whole at its own
  // size, centred where it stood; where the screen is too small for that, its page area takes the page's
  // proportions, so that the picture fills it without black bars. A size the user gave it is kept.
  const auto viewport = model_->viewport();
  if (!viewport || pageFitted_ || isMaximized() || isFullScreen() || size() != openedSize_) return;
  pageFitted_ = true;
  const QScreen* display = screen();
  if (!display) return;
  const QSize around = size() - content_->pageAreaSize();
  const QSize frame = frameGeometry().size() - size();
  const QRect room = display->availableGeometry();
  const QSize wanted =
      (browserPageAreaWithin(QSize(int(viewport->width), int(viewport->height)), room.size() - frame - around) + around)
          .expandedTo(minimumSize());
  QRect placed = frameGeometry();
  const QPoint centre = placed.center();
  placed.setSize(wanted + frame);
  placed.moveCenter(centre);
  placed.moveLeft(std::clamp(placed.left(), room.left(), std::max(room.left(), room.right() + 1 - placed.width())));
  placed.moveTop(std::clamp(placed.top(), room.top(), std::max(room.top(), room.bottom() + 1 - placed.height())));
  resize(wanted);
  move(placed.topLeft());
}

BrowserAccountWindow::~BrowserAccountWindow() = default;

void BrowserAccountWindow::setMenuBar(QMenuBar* bar) { layout()->setMenuBar(bar); }

void BrowserAccountWindow::retranslate() {
  const std::string name = account_ ? account_->presentedName() : L10n::localized("Account");
  setWindowTitle(L10n::text("%@ — Browser", {name}));
  setReadableName(this, windowTitle());  // a screen reader reads the window by its title
  content_->retranslate();
}

void BrowserAccountWindow::setAccount(std::optional<MailAccount> account) {
  account_ = std::move(account);
  accountLoaded_ = true;
  content_->setAccount(account_);
  retranslate();
}

void BrowserAccountWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A spontaneous show is the window coming back from being minimised: the session was never left.
  if (event->spontaneous() || attached_) return;
  attached_ = true;
  pageFitted_ = false;
  openedSize_ = size();
  accountLoaded_ = false;
  auto load = [window = QPointer(this), services = services_, id = accountID_]() {
    return loadAccount(window, services, id);
  };
  const CancellationToken never;
  loadTask_ = spawn(services_.gui, never, std::move(load));
  model_->open(accountID_);
  auto check = [model = QPointer(model_), runtime = services_.runtime]() { return checkRuntime(model, runtime); };
  spawn(services_.gui, never, std::move(check)).detach("browser: runtime check");
}

void BrowserAccountWindow::closeEvent(QCloseEvent* event) {
  if (attached_) {
    attached_ = false;
    loadTask_.cancel();
    model_->close(accountID_);
  }
  QWidget::closeEvent(event);
}

asio::awaitable<void> BrowserAccountWindow::loadAccount(QPointer<BrowserAccountWindow> window,
                                                        BrowserWindowServices services, Uuid accountID) {
  std::optional<MailAccount> saved;
  if (services.loadAccounts) {
    auto loading = services.loadAccounts();
    auto outcome = co_await attempt(std::move(loading));
    if (outcome.value) {
      for (auto& account : *outcome.value) {
        if (account.id == accountID) {
          saved = std::move(account);
          break;
        }
      }
    }
  }
  std::optional<MailAccount> pending;
  if (services.pendingAccount) pending = co_await services.pendingAccount(accountID);
  if (!window) co_return;
  window->setAccount(saved ? std::move(saved) : std::move(pending));
}

asio::awaitable<void> BrowserAccountWindow::checkRuntime(QPointer<BrowserSessionViewModel> model,
                                                         std::shared_ptr<BrowserRuntimeProviding> runtime) {
  if (!runtime) co_return;
  const bool installed = co_await runtime->isRuntimeInstalled();
  if (!installed && model) model->watchInstallProgress(runtime);
}

}  // namespace tolvanic
