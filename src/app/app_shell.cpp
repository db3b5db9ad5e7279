#include "app/app_shell.h"

#include <QApplication>
#include <QDesktopServices>
#include <QLibraryInfo>
#include <QPointer>

#include "app/application_icon.h"
#include "async/task.h"
#include "async/attempt.h"
#include "common/notification_center.h"
#include "coordinator/coordinator_workspace_loading.h"
#include "coordinator/live_proxy_sources.h"
#include "coordinator_faces/coordinator_notification_names.h"
#include "ui/accounteditor/account_detail_view.h"
#include "ui/mainwindow/root_view.h"
#include "ui/messages/compose_host.h"
#include "ui/messages/message_columns.h"
#include "ui/messages/outbox_list_view.h"
#include "ui/settings/diagnostics_view.h"
#include "ui/settings/settings_window.h"
#include "ui/support/language_follower.h"

namespace tolvanic {

AppShell::AppShell(AppEnvironment& environment, std::shared_ptr<UserDefaults> defaults, QObject* parent,
                   GuiExecutorContext* gui)
    : QObject(parent),
      environment_(environment),
      defaults_(std::move(defaults)),
      l10n_(L10n::makeLive(defaults_)),
      gui_(gui ? gui : &ownGui_) {
  setInterfaceTextSource(l10n_);
  connect(defaults_.get(), &UserDefaults::changed, this, &AppShell::applyPreference);
  connect(&scenes_, &AppScenes::mainWindowShown, this, [this] { startBackgroundServices(); });
  scenes_.setPlacementDefaults(defaults_);
  applyAppearance();
  applyLanguage();
  applyApplicationIcon(applicationIconCandidates());
  if (environment_.browsers && environment_.browserRuntime && environment_.blocking)
    scenes_.setBrowserWindowServices(browserWindowServices());
  if (environment_.coordinator && environment_.pendingAccountBrowsers && environment_.browsers) {
    SavedAccountIDs saved = [coordinator = environment_.coordinator]() -> asio::awaitable<std::set<Uuid>> {
      std::set<Uuid> ids;
      for (const auto& account : co_await coordinator->loadAccounts()) ids.insert(account.id);
      co_return ids;
    };
    browserCleanup_.emplace(environment_.core->get_executor(), std::move(saved), environment_.pendingAccountBrowsers,
                            environment_.browsers, NotificationCenter::defaultCenter());
  }
  if (gui && environment_.coordinator) {
    workspaceLoading_ = std::make_shared<CoordinatorWorkspaceLoading>(environment_.coordinator);
    inboxViewModel_ = std::make_shared<InboxViewModel>(environment_.coordinator, systemNow());
    scenes_.setMainContentFactory([this](MainWindow&) { return buildMainContent(); });
    scenes_.setAccountEditorFactory([this] {
      // The windows learn of the new account as they do from the Settings window's editor: the coordinator's save
      // announces nothing.
      AccountEditorRequest request{std::nullopt, Uuid::random()};
      request.onSaved = []() -> asio::awaitable<void> {
        NotificationCenter::defaultCenter().post(std::string(accountsDidUpdateNotification));
        co_return;
      };
      return buildAccountEditor(request);
    });
    auto sources = std::make_shared<LiveProxySources>(environment_.downloader, environment_.clashFileImporter,
                                                      environment_.credentials, environment_.blocking->get_executor());
    proxyProfiles_ = new ProxyProfileListViewModel(environment_.coordinator, std::move(sources), systemNow(),
                                                   gui_->executor(), this);
    scenes_.setSettingsFactory([this] { return buildSettingsWindow(); });
    scenes_.setOutboxFactory([this] { return new OutboxListView(environment_.coordinator, gui_->executor()); });
  }
}

QWidget* AppShell::buildMainContent() {
  RootViewServices services{inboxViewModel_, environment_.coordinator, workspaceLoading_, environment_.browsers,
                            &router_};
  // The reader's replies and the toolbar's new message open compose forms; a queued message syncs the inbox again.
  auto root = std::make_shared<QPointer<InboxRootView>>();
  ComposeHost compose{environment_.coordinator, gui_->executor(), [root] {
                        if (*root) (*root)->handleComposeSent();
                      }};
  services.columnBuilder = [compose](RootColumn column, const RootColumnContext& context, QWidget* parent) {
    return buildMessageColumn(column, context, parent, compose);
  };
  RootViewWindowActions actions;
  actions.openSettings = [this] { scenes_.showSettings(); };
  actions.openAccountEditor = [this] { scenes_.showAccountEditor(); };
  actions.openBrowserWindow = [this](const Uuid& accountID) { scenes_.showBrowserWindow(accountID); };
  actions.openExternalURL = [](const QUrl& url) { QDesktopServices::openUrl(url); };
  actions.openOutbox = [this] { scenes_.showOutbox(); };
  auto* view = new InboxRootView(std::move(services), std::move(actions), *defaults_, gui_->executor());
  *root = view;
  connect(view, &InboxRootView::composeRequested, view,
          [view, compose] { compose.open(view->window(), ComposeContext(), view->workspaceViewModel()); });
  // Once the accounts are known the notification service is asked what it can show; without accounts, nothing.
  connect(view, &InboxRootView::accountsChanged, this, [this, view] {
    if (notifications_) notifications_->requestAuthorizationIfNeeded(!view->accounts().empty());
  });
  return view;
}

QWidget* AppShell::buildAccountEditor(const AccountEditorRequest& request) {
  auto coordinator = environment_.coordinator;
  auto* model =
      (request.account
           ? AccountDetailViewModel::forExistingAccount(coordinator, *request.account, request.profiles,
                                                        environment_.microsoftSignIn, gui_->executor())
           : AccountDetailViewModel::forNewAccount(coordinator, request.profiles, environment_.microsoftSignIn,
                                                   request.accountID, gui_->executor()))
          .release();
  // A new account's mailbox list is fetched at once, so that its INBOX shows without waiting for a refresh.
  model->setAfterSave([loading = workspaceLoading_](Uuid id) -> asio::awaitable<void> {
    const CancellationToken never;  // named (g++ 12 rule)
    auto refreshing = loading->refreshMailboxCatalog(id, never);
    co_await std::move(refreshing);
  });
  AccountDetailView::Services services;
  services.browserManager = environment_.browsers;
  if (auto pending = environment_.pendingAccountBrowsers) {
    services.pendingAccountBrowsers = PendingAccountBrowsers{
        [pending](MailAccount account) { return pending->add(std::move(account)); },
        [pending](Uuid id) { return pending->discard(id); }, [pending](Uuid id) { return pending->remove(id); }};
  }
  services.openWindow = [this](Uuid id) { scenes_.showBrowserWindow(id); };
  services.onSaved = request.onSaved;
  services.onEditExisting = request.onEditExisting;
  services.onDelete = request.onDelete;
  auto* view = new AccountDetailView(model, std::move(services));
  model->setParent(view);
  if (proxyProfiles_) {
    // The form follows the stored profiles: a node added in Settings while it is open is offered at once.
    connect(proxyProfiles_, &ProxyProfileListViewModel::profilesChanged, model,
            [model, profiles = proxyProfiles_] { model->setProfiles(profiles->profiles()); });
  }
  if (!request.account && request.profiles.empty()) {
    model->launch([coordinator](AccountDetailViewModel& m) -> asio::awaitable<void> {
      const QPointer<AccountDetailViewModel> editor(&m);
      auto loading = coordinator->loadProxyProfiles();
      auto profiles = co_await attempt(std::move(loading));
      // The window may have been closed, and the model deleted with it, while the profiles were read.
      if (!editor || !profiles.value) co_return;
      editor->profilesArrived(std::move(*profiles.value));
    });
  }
  return view;
}

QWidget* AppShell::buildSettingsWindow() {
  SettingsWindowServices services;
  services.proxyVM = proxyProfiles_;
  services.coordinator = environment_.coordinator;
  services.appearance = {[this] { return appearance(); },
                         [defaults = defaults_](AppAppearance value) {
                           defaults->setString(kAppAppearanceStorageKey, std::string(appAppearanceRawValue(value)));
                         }};
  services.language = languageBindingFor(defaults_, l10n_);
  services.selection = &settingsSelection_;
  services.browserRuntime = environment_.browserRuntime;
  services.browserManager = environment_.browsers;
  services.accountEditor = [this](const AccountEditorRequest& request) { return buildAccountEditor(request); };
  services.diagnostics = [coordinator = environment_.coordinator, gui = gui_->executor()]() -> QWidget* {
    return new DiagnosticsView(coordinator, gui);
  };
  return new SettingsWindow(std::move(services), gui_->executor());
}

AppShell::~AppShell() {
  // No more new mail for the controller, which goes with the shell; an event already on its way finds it gone.
  if (notifications_ && environment_.newMail) environment_.newMail->setListener(nullptr);
  setInterfaceTextSource(nullptr);
}

bool AppShell::startNewMailNotifications(QDBusConnection bus) {
  // The relay's listener runs on the coordinator's threads and hands over through the caller's GUI executor, which
  // outlives the services; the shell's own one would not.
  if (notifications_ || !environment_.newMail || gui_ == &ownGui_ || !bus.isConnected()) return false;
  NewMailNotificationController::Hooks hooks;
  hooks.isFrontmost = [this] { return isMainWindowFrontmost(); };
  hooks.showMainWindow = [this] { scenes_.activateMainWindow(); };
  notifications_ = new NewMailNotificationController(std::move(bus), router_, std::move(hooks), this);
  // The controller is only touched on the GUI thread: the listener passes a guard, read there.
  auto controller = std::make_shared<QPointer<NewMailNotificationController>>(notifications_);
  environment_.newMail->setListener([controller, gui = gui_->executor()](NewMailEvent event) {
    gui.execute([controller, event = std::move(event)] {
      if (*controller) (*controller)->deliver(event.account, event.messages);
    });
  });
  return true;
}

bool AppShell::isMainWindowFrontmost() const {
  for (MainWindow* window : scenes_.mainWindows()) {
    if (window->isVisible() && window->isActiveWindow()) return true;
  }
  return false;
}

BrowserWindowServices AppShell::browserWindowServices() {
  BrowserWindowServices services{environment_.browsers, environment_.browserRuntime,          {}, {},
                                 gui_->executor(),      environment_.blocking->get_executor()};
  if (auto coordinator = environment_.coordinator) {
    services.loadAccounts = [coordinator]() { return coordinator->loadAccounts(); };
  }
  if (auto pending = environment_.pendingAccountBrowsers) {
    services.pendingAccount = [pending](Uuid accountID) { return pending->pendingAccount(accountID); };
  }
  return services;
}

void AppShell::start() { scenes_.openMainWindow(); }

AppAppearance AppShell::appearance() const {
  return appAppearanceFromStored(defaults_->string(kAppAppearanceStorageKey));
}

void AppShell::applyPreference(const QString& key) {
  if (key.toStdString() == kAppAppearanceStorageKey) applyAppearance();
  if (key.toStdString() == kAppLanguageStorageKey) applyLanguage();
}

void AppShell::applyAppearance() { appearanceApplier_.apply(appearance()); }

void AppShell::applyLanguage() {
  // Qt's own texts (the modifier names of shortcuts) follow, where Qt ships them for the language.
  QCoreApplication::removeTranslator(&qtTranslator_);
  if (qtTranslator_.load(l10n_->qLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QCoreApplication::installTranslator(&qtTranslator_);
  }
  // Every window hears of the change, whether or not Qt has texts of its own for the language.
  applyInterfaceLanguage(*l10n_);
  scenes_.retranslate();
}

void AppShell::handleOpenURL(const QUrl& url) {
  if (url.scheme().compare(QStringLiteral("tolvanic"), Qt::CaseInsensitive) != 0) return;
  // A link to a message is handed to the main window, which opens it once its first load has ended; any other
  // "tolvanic:" link brings the main window forward and opens nothing else.
  router_.enqueue(url);
  scenes_.activateMainWindow();
}

void AppShell::startBackgroundServices() {
  // Each main window's first showing starts the background services, whose start does nothing when they already
  // run: the outbox drain, then the rotation scheduler (its first tick at once, with the outbox wired) and the
  // subscription refresh service.
  if (!environment_.outboxDrain) return;  // an environment without services (window tests)
  auto start = [env = environment_](CancellationToken) -> asio::awaitable<void> {
    co_await env.outboxDrain->start();
    if (env.scheduler) co_await env.scheduler->start();
    if (env.subscriptionRefresh) co_await env.subscriptionRefresh->start();
  };
  const CancellationToken never;
  spawn(environment_.core->get_executor(), never, std::move(start)).detach("outbox drain start");
}

}  // namespace tolvanic
