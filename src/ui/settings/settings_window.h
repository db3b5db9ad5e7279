#pragma once
// The Settings window's content: the sidebar on the left, the selected item's pane on the right, the "+" menu,
// the profile context menus, the account rows' rotation buttons, and the deletion confirmation, the "Proxy
// Profile Error" alert and the Clash file chooser.
//
// Contract:
// - Built afresh on every opening; only the selection lives on, in the injected SettingsSelection (without one,
//   the window keeps its own, starting at `appearance`). Every selection read and write goes through that rule.
//   Opened on an account item, the window builds its editor once the accounts are loaded.
// - Lives on the GUI thread. Actions start GUI tasks that run to their end after the window closed; they write
//   into the window only while it exists, and still make their service calls and post their notifications.
// - Dialogs are window-modal and opened with open(), never with a nested event loop.
// - The account editor and the diagnostics pane come from factories the application hands in; without one the
//   column stays blank.
// - A language change (QEvent::LanguageChange) looks every text up again in place: the sidebar is rebuilt around the
//   same selection and the open pane keeps what was typed or picked in it.
// - The sidebar's sections, groups and profile rows start open; one the user closed stays closed through every
//   rebuild (profile or account reload, language change) for as long as the window lives.
// - A profile error that arrives while the error alert is open is shown after it, in order.
// - After an account save or deletion the window reloads its accounts, then posts accountsDidUpdateNotification;
//   a save from the blank form then selects the saved account, whose editor that form stays;
//   the same notification from anyone else (from any thread) reloads its accounts.
//   A deletion that failed is told in a window-modal alert once the account list is reloaded.

#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <atomic>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "browser/browser_runtime_installer.h"
#include "browser/browser_session_controlling.h"
#include "common/notification_center.h"
#include "coordinator_faces/prototype_coordinating.h"
#include "domain/mail_account.h"
#include "ui/proxies/proxy_profile_list_view_model.h"
#include "ui/settings/appearance_settings_view.h"
#include "ui/settings/language_settings_view.h"
#include "ui/settings/settings_detail_pane.h"
#include "ui/settings/settings_sidebar_item.h"
#include "ui/support/gui_executor.h"

class QSplitter;
class QTreeView;
class QVBoxLayout;

namespace tolvanic {

class SettingsSidebarModel;

/// What the account editor is built from: an existing account, or a new one under a fresh id.
struct AccountEditorRequest {
  std::optional<MailAccount> account;
  Uuid accountID;
  std::vector<ProxyProfile> profiles;
  bool isNewAccountItem = false;  // the `newAccount` item rather than `account(id)`
  /// Awaited by the editor after a save: reloads the window's accounts, then posts the notification.
  std::function<asio::awaitable<void>()> onSaved;
  /// Deletes the account, after the editor's confirmation; empty for the new-account item, whose editor offers no
  /// deletion.
  std::function<void()> onDelete;
  /// Opens an existing account once the accounts are reloaded.
  std::function<void(Uuid)> onEditExisting;
};
using AccountEditorFactory = std::function<QWidget*(const AccountEditorRequest&)>;
using SettingsPaneFactory = std::function<QWidget*()>;

struct SettingsWindowServices {
  QPointer<ProxyProfileListViewModel> proxyVM;
  std::shared_ptr<PrototypeCoordinating> coordinator;
  AppearanceBinding appearance;
  QPointer<SettingsSelection> selection;  // may be null: the window keeps its own
  std::shared_ptr<BrowserRuntimeManaging> browserRuntime;
  std::shared_ptr<BrowserSessionControlling> browserManager;
  std::shared_ptr<NotificationCenter> notifications;  // null: the process's default centre
  AccountEditorFactory accountEditor;
  SettingsPaneFactory diagnostics;
  LanguageBinding language;  // without one the language pane stays blank
};

/// The profile name of an imported Clash file: the file name without its last extension, or the localised
/// "Imported Clash Profile" when that is empty.
std::string clashImportProfileName(const std::filesystem::path& file);
/// The deletion confirmation's message for `profile`, naming the accounts bound to it.
std::string profileDeletionMessage(const ProxyProfile& profile, const std::vector<MailAccount>& accounts);

class SettingsWindow : public QWidget {
  Q_OBJECT

 public:
  // The smallest the content below the menu bar becomes; wider or taller where the panes and the sidebar's titles
  // need more in the fonts and language in use.
  static constexpr int kMinimumWidth = 800;
  static constexpr int kMinimumHeight = 500;

  SettingsWindow(SettingsWindowServices services, GuiExecutor gui, QWidget* parent = nullptr);
  ~SettingsWindow() override;

  std::optional<SettingsSidebarItem> selection() const;
  void setSelection(std::optional<SettingsSidebarItem> item);
  const std::vector<MailAccount>& accounts() const { return accounts_; }
  const std::optional<AccountEditorRequest>& accountEditor() const { return accountEditor_; }
  const std::optional<ProxyProfile>& pendingDeletion() const { return pendingDeletion_; }
  SettingsPaneKind shownPaneKind() const { return shown_.kind; }
  QWidget* detailPane() const { return pane_; }
  QTreeView* sidebar() const { return sidebar_; }
  SettingsSidebarModel* sidebarModel() const { return model_; }
  QMessageBox* deletionConfirmation() const { return confirmation_; }
  QMessageBox* errorAlert() const { return errorAlert_; }
  QMessageBox* accountDeletionAlert() const { return accountDeletionAlert_; }
  QFileDialog* fileChooser() const { return fileChooser_; }

  // The actions behind the panes.
  void saveEditedProfile(ProxyProfile profile, std::optional<std::string> typedPassword);
  void addSubscriptionFromForm(ProxyProfile profile);
  void createManualNode(ProxyProfile profile, std::optional<std::string> typedPassword);
  // Both act on the profile as listed now: a kept pane or menu may hold a copy from before a rename or edit.
  void requestProfileDeletion(ProxyProfile profile);
  void refreshProfile(ProxyProfile profile);
  void deleteAccount(Uuid accountID);
  /// "Add Email Account": always a blank account editor.
  void addEmailAccount();
  /// After the blank form saved `accountID`: the sidebar selects that account, and the form stays as its editor.
  void selectSavedNewAccount(Uuid accountID);
  void reloadAccountsAndSelect(Uuid accountID);
  asio::awaitable<void> reloadAccountsAndNotify();
  void rotateAccountNode(Uuid accountID);
  void showRotationSettings(const MailAccount& account);
  /// "Import Clash YAML File…": opens the file chooser.
  void chooseClashFile();
  /// What the file chooser does with a chosen file.
  void importClashFile(std::filesystem::path file);
  /// The appear task: profiles, then accounts (run when first shown).
  void load();

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  static asio::awaitable<void> reloadAccounts(QPointer<SettingsWindow> window,
                                              std::shared_ptr<PrototypeCoordinating> coordinator);
  NotificationCenter& notifications() const;
  // The listed copy of `kept`'s profile; `kept` itself when the list no longer holds it.
  ProxyProfile listedProfile(ProxyProfile kept) const;
  // Posts accountsDidUpdateNotification with `flag` raised, so that the window's own observer ignores it.
  static void announceAccountsUpdate(NotificationCenter& center, const std::shared_ptr<std::atomic<bool>>& flag);
  void launch(std::function<asio::awaitable<void>(QPointer<SettingsWindow>)> body, const char* label);
  void selectionChanged();
  // For an account item an editor of that account (a blank one when it is not loaded), for the new-account item a
  // blank one (built in a task); nothing for other items.
  void buildAccountEditorForSelection();
  void rebuildSidebar();
  // Each account row's two lines and buttons, built anew (their texts are localised when built).
  void placeAccountRows();
  // The sidebar's symbols in the text colour of the palette now.
  void colorSidebarSymbols();
  void restoreExpansion();
  // The sidebar's least width: its fixed titles whole at their depth. And the width it asks for: every row whole,
  // names of profiles and accounts too (up to a bound), which it takes from the detail while the user has not
  // moved the divider, the window growing where the detail has no room to give.
  void fitSidebarToTitles();
  void giveSidebarItsWidth();
  // Groups start open, a subscription's or Clash file's node list closed.
  static bool startsOpen(const QString& expansionKey);
  void syncSidebarSelection();
  void refreshDetail();
  // Builds the profile pane again when the profile it was built from is no longer what is listed.
  void rebuildStaleProfilePane();
  QWidget* buildPane(const SettingsPane& pane);
  void showErrorAlert();
  void openErrorAlert(const std::string& message);
  void showAccountDeletionFailure(std::exception_ptr error);
  void showSidebarMenu(const QPoint& at);
  QWidget* accountRowWidget(const MailAccount& account);

  SettingsWindowServices services_;
  GuiExecutor gui_;
  std::optional<SettingsSidebarItem> fallbackSelection_ = SettingsSidebarItem::appearance();
  std::vector<MailAccount> accounts_;
  std::optional<AccountEditorRequest> accountEditor_;
  int accountEditorGeneration_ = 0;
  std::optional<ProxyProfile> pendingDeletion_;
  bool loaded_ = false;
  bool syncingSidebar_ = false;
  bool restoringExpansion_ = false;
  std::set<QString> toggledRows_;  // expansion keys of the rows the user opened or closed against startsOpen()

  SettingsSidebarModel* model_;
  QTreeView* sidebar_;
  QSplitter* split_ = nullptr;
  bool dividerMoved_ = false;
  int grownFor_ = 0;  // the sidebar's wanted width and the detail's width the window last grew for
  QVBoxLayout* detailColumn_;
  QWidget* pane_ = nullptr;
  SettingsPaneKey shown_;
  std::optional<ProxyProfile> shownProfile_;  // the profile the shown pane was built from
  int shownEditorGeneration_ = -1;
  QPointer<QMessageBox> confirmation_;
  QPointer<QMessageBox> errorAlert_;
  std::string shownError_;                 // the text of the error alert on screen
  std::deque<std::string> waitingErrors_;  // failures reported while it was open, in order
  QPointer<QMessageBox> accountDeletionAlert_;
  QPointer<QFileDialog> fileChooser_;
  QPointer<QWidget> rotationPopover_;
  QObject* profilesObserver_ = nullptr;
  std::shared_ptr<std::atomic<bool>> announcingAccounts_ = std::make_shared<std::atomic<bool>>(false);
  NotificationObservation accountsObservation_;  // last, so it goes first
};

}  // namespace tolvanic
