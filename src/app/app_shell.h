#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QPointer>
#include <QTranslator>
#include <QUrl>
#include <memory>
#include <optional>

#include "app/account_browser_cleanup.h"
#include "app/app_environment.h"
#include "app/scene_windows.h"
#include "coordinator_faces/mail_workspace_loading.h"
#include "ui/mainwindow/inbox_view_model.h"
#include "ui/mainwindow/new_mail_notifications.h"
#include "ui/mainwindow/new_mail_route.h"
#include "ui/proxies/proxy_profile_list_view_model.h"
#include "ui/settings/settings_sidebar_item.h"
#include "ui/settings/settings_window.h"
#include "ui/support/appearance_palette.h"
#include "ui/support/gui_executor.h"
#include "ui/support/l10n.h"
#include "ui/support/user_defaults.h"

// The application object: holds the preferences, the language look-up and the scenes, applies the appearance and
// the interface language to every window (at once when either preference changes), takes deep links and turns the
// coordinator's new mail into desktop notifications.
namespace tolvanic {

class AppShell : public QObject {
  Q_OBJECT
 public:
  // `environment` is read, never owned: its services outlive every window. With `gui` (which must outlive the
  // environment's executors) main windows show the mail workspace; without it, their title.
  AppShell(AppEnvironment& environment, std::shared_ptr<UserDefaults> defaults, QObject* parent = nullptr,
           GuiExecutorContext* gui = nullptr);
  ~AppShell() override;

  // Opens the first main window.
  void start();
  // A "tolvanic://" URL from the command line or a later launch.
  void handleOpenURL(const QUrl& url);
  // From now on the coordinator's new mail is posted as desktop notifications through the notification service on
  // `bus`: nothing while a main window is frontmost; a click opens the message in the main window and raises it.
  // False, and no notifications, when the bus is not connected or the shell has no mail services (window tests).
  bool startNewMailNotifications(QDBusConnection bus);
  NewMailNotificationController* newMailNotifications() const { return notifications_; }
  // Whether a main window (or a sheet of one) is the active window.
  bool isMainWindowFrontmost() const;

  AppScenes& scenes() { return scenes_; }
  NewMailNavigationRouter& newMailNavigationRouter() { return router_; }
  const L10n& l10n() const { return *l10n_; }
  AppAppearance appearance() const;

 private:
  void applyPreference(const QString& key);
  void applyAppearance();
  void applyLanguage();
  void startBackgroundServices();
  QWidget* buildMainContent();
  // The editor of a new account (standalone, or in the settings) or of a saved one.
  QWidget* buildAccountEditor(const AccountEditorRequest& request);
  QWidget* buildSettingsWindow();
  BrowserWindowServices browserWindowServices();

  AppEnvironment& environment_;
  GuiExecutorContext ownGui_;  // GUI-thread tasks of the windows when the caller brings none
  std::shared_ptr<UserDefaults> defaults_;
  std::shared_ptr<L10n> l10n_;
  AppearanceApplier appearanceApplier_;
  NewMailNavigationRouter router_;  // before the scenes: every main window follows it
  AppScenes scenes_;
  QTranslator qtTranslator_;  // Qt's own texts in the interface language
  std::optional<GoneAccountBrowserCleanup> browserCleanup_;
  GuiExecutorContext* gui_;                                 // the caller's, or ownGui_
  std::shared_ptr<MailWorkspaceLoading> workspaceLoading_;  // shared by every main window
  std::shared_ptr<InboxViewModel> inboxViewModel_;          // the one older inbox loader
  SettingsSelection settingsSelection_;                     // outlives every Settings window
  ProxyProfileListViewModel* proxyProfiles_ = nullptr;      // one for the process, a child of the shell
  QPointer<NewMailNotificationController> notifications_;   // a child of the shell, once started
};

}  // namespace tolvanic
