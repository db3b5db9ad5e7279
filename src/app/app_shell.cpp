#include "app/app_shell.h"

#include <QApplication>
#include <QLibraryInfo>

#include "app/application_icon.h"
#include "async/task.h"

namespace tolvanic {

AppShell::AppShell(AppEnvironment& environment, std::shared_ptr<UserDefaults> defaults, QObject* parent)
    : QObject(parent), environment_(environment), defaults_(std::move(defaults)), l10n_(L10n::makeLive(defaults_)) {
  setInterfaceTextSource(l10n_);
  connect(defaults_.get(), &UserDefaults::changed, this, &AppShell::applyPreference);
  connect(&scenes_, &AppScenes::mainWindowShown, this, [this] { startBackgroundServices(); });
  applyAppearance();
  applyLanguage();
  applyApplicationIcon(applicationIconCandidates());
  if (environment_.coordinator && environment_.pendingAccountBrowsers && environment_.browsers) {
    SavedAccountIDs saved = [coordinator = environment_.coordinator]() -> asio::awaitable<std::set<Uuid>> {
      std::set<Uuid> ids;
      for (const auto& account : co_await coordinator->loadAccounts()) ids.insert(account.id);
      co_return ids;
    };
    browserCleanup_.emplace(environment_.core->get_executor(), std::move(saved), environment_.pendingAccountBrowsers,
                            environment_.browsers, NotificationCenter::defaultCenter());
  }
}

AppShell::~AppShell() { setInterfaceTextSource(nullptr); }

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
  QLocale::setDefault(l10n_->qLocale());
  QGuiApplication::setLayoutDirection(l10n_->layoutDirection());
  // Qt's own texts (the modifier names of shortcuts) follow, where Qt ships them for the language.
  QCoreApplication::removeTranslator(&qtTranslator_);
  if (qtTranslator_.load(l10n_->qLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QCoreApplication::installTranslator(&qtTranslator_);
  }
  scenes_.retranslate();
}

void AppShell::handleOpenURL(const QUrl& url) {
  if (url.scheme().compare(QStringLiteral("tolvanic"), Qt::CaseInsensitive) != 0) return;
  // The new-mail route parser and the navigation router come with the main window's panes; until then a deep link
  // brings the main window forward and opens nothing else.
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
  const CancellationToken none;
  spawn(environment_.core->get_executor(), none, std::move(start)).detach("outbox drain start");
}

}  // namespace tolvanic
