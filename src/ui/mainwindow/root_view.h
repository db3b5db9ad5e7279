#pragma once

#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "async/task.h"
#include "common/notification_center.h"
#include "domain/mail_account.h"
#include "ui/mainwindow/account_pane_layout_state.h"
#include "ui/mainwindow/inbox_view_model.h"
#include "ui/mainwindow/new_mail_route.h"
#include "ui/mainwindow/root_columns.h"
#include "ui/support/mail_palette.h"
#include "ui/support/gui_executor.h"
#include "ui/workspace/mail_workspace_states.h"

class QAbstractButton;
class QHBoxLayout;
class QLabel;

// The content of a main window: the toolbar (sync status, new message, refresh) above the account pane and the
// three columns, all showing one workspace model. The view owns that model and the account pane's layout state
// for its whole life; a language change rebuilds the widgets around them and keeps both.
//
// Contract:
// - GUI thread only. Every time the view is shown it runs its bootstrap (listeners, the compose senders, the
//   workspace's first load); hiding it cancels the bootstrap. Destroying it stops its listeners and every task of
//   the workspace model.
// - It reaches the core only through the faces it is given and the window only through `RootViewWindowActions`.
namespace tolvanic {

class BrowserSessionControlling;
class MailWorkspaceLoading;
class MailWorkspaceViewModel;
class MailboxPaneOutboxFeed;
class PrototypeCoordinating;
class UserDefaults;

struct RootViewServices {
  // The application's older inbox loader: synced after the first load and after each send; may be null.
  std::shared_ptr<InboxViewModel> inboxViewModel;
  std::shared_ptr<PrototypeCoordinating> coordinator;
  std::shared_ptr<MailWorkspaceLoading> workspaceLoading;
  std::shared_ptr<BrowserSessionControlling> browsing;  // may be null: web links then open nothing
  // The application's one router (outlives the view); may be null.
  QPointer<NewMailNavigationRouter> router;
  // Builds a column's pane (panes from libraries above this one come in here); a column it leaves null, or every
  // column without it, shows what buildRootColumn gives.
  std::function<QWidget*(RootColumn column, const RootColumnContext& context, QWidget* parent)> columnBuilder;
};

// What the view asks of the windows around it.
struct RootViewWindowActions {
  std::function<void()> openSettings;
  // The account editor for a new account; without it, "Add Account…" opens the settings.
  std::function<void()> openAccountEditor;
  std::function<void(const Uuid&)> openBrowserWindow;
  // A "mailto" link, handed to the desktop's handler.
  std::function<void(const QUrl&)> openExternalURL;
  // The outbox list, where waiting and failed messages are retried or deleted; without it the row does nothing.
  std::function<void()> openOutbox;
};

// The toolbar's status: the first row of its table that matches. It tells the state the panes tell, in their words:
// a failure the user must mend is that failure's sentence (`text`, in place of the key's), and the status of a
// refreshed mailbox counts as an all-accounts refresh's would. Its dot has the colour the account pane's dot has for
// the same state: one colour per state across the window.
struct ToolbarStatus {
  enum class Tint { orange, secondary, green, red };
  Tint tint;
  const char* textKey;
  std::string text;  // already in the interface language; empty: the key's text
  friend bool operator==(const ToolbarStatus& a, const ToolbarStatus& b);
};
ToolbarStatus toolbarStatus(const MailWorkspaceMessageListState& listState,
                            const MailWorkspaceAggregateRefreshState& refreshState, bool hasAccounts,
                            const std::optional<MailWorkspaceRefreshStatus>& lastRefreshStatus = std::nullopt,
                            const std::optional<std::string>& userMendedFailure = std::nullopt,
                            StandardColor userMendedFailureColor = StandardColor::red);
// The dot's colour for `tint` in the appearance of `palette`.
QColor toolbarStatusColor(ToolbarStatus::Tint tint, const QPalette& palette);

// What becomes of a link clicked in a message body.
enum class MailLinkRoute { browser, systemHandler, blocked };
MailLinkRoute mailLinkRoute(const QUrl& url);

// The user-defaults key of the account chosen in the main window (its id; empty for all accounts).
inline constexpr const char* chosenAccountStorageKey = "tolvanic.mainWindow.chosenAccount";

class InboxRootView : public QWidget {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds searchDebounceInterval{250};

  // `defaults` must outlive the view; `center` carries the notifications the view and its model follow.
  InboxRootView(RootViewServices services, RootViewWindowActions actions, UserDefaults& defaults, GuiExecutor gui,
                NotificationCenter& center = NotificationCenter::defaultCenter(), QWidget* parent = nullptr);
  ~InboxRootView() override;

  MailWorkspaceViewModel& workspaceViewModel() { return *model_; }
  AccountPaneLayoutState& layoutState() { return *layoutState_; }
  // The senders offered to the compose form.
  const std::vector<MailAccount>& accounts() const { return accounts_; }
  bool didBootstrapWorkspace() const { return didBootstrapWorkspace_; }
  const std::optional<TaskHandle<void>>& bootstrapTask() const { return bootstrapTask_; }
  ToolbarStatus currentToolbarStatus() const;

  void openSettings();
  // A new, empty message; the compose form asks for it through composeRequested.
  void composeNewMessage();
  void openMailLink(const QUrl& url, const Uuid& accountID);
  void refreshCurrentMailbox();
  // A message was accepted for sending: the inbox loader syncs its account's mailbox again.
  void handleComposeSent();
  // Opens the request's message, then consumes the request, whether the message could be shown or not.
  void openNavigationRequest(const NewMailNavigationRequest& request);
  // Builds the toolbar, the account pane and the columns again around the same model and layout state, in the
  // interface language and direction now in effect. Nothing is loaded again.
  void rebuildContent();

 signals:
  void composeRequested();
  void accountsChanged();
  void didBootstrapWorkspaceChanged();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  // What the content needs with the account pane compact: a window too narrow for the expanded pane beside the
  // columns' minimums draws it compact, so the expanded width must not hold the window that wide.
  QSize minimumSizeHint() const override;
  // Room for the expanded pane beside the columns' minimums, past the width that releases a pane forced compact:
  // the size a window opens at when nothing else is known.
  QSize sizeHint() const override;
  void changeEvent(QEvent* event) override;

 private:
  static asio::awaitable<void> runBootstrap(QPointer<InboxRootView> view, CancellationToken token);
  static asio::awaitable<void> runAccountReload(QPointer<InboxRootView> view);
  static asio::awaitable<void> runSyncAfterSend(std::shared_ptr<InboxViewModel> inbox);
  static asio::awaitable<void> runNavigation(QPointer<InboxRootView> view, QPointer<NewMailNavigationRouter> router,
                                             NewMailNavigationRequest request);
  void handlePendingNavigation();
  static asio::awaitable<void> runOutboxRefreshes(QPointer<InboxRootView> view);
  static asio::awaitable<void> runOutboxCountLoads(QPointer<InboxRootView> view);
  // The mailbox pane's outbox counts, from the outbox's newest jobs.
  static asio::awaitable<void> loadOutboxCounts(QPointer<InboxRootView> view);
  static constexpr int outboxCountLimit = 50;
  static asio::awaitable<void> runBrowserSession(std::shared_ptr<BrowserSessionControlling> browsing, std::string url,
                                                 Uuid accountID);
  void setAccounts(std::vector<MailAccount> accounts);
  void startGuiTask(const char* what, std::function<asio::awaitable<void>(CancellationToken)> body);
  void observeNotifications();
  void reloadAccounts();
  void refreshAfterOutboxUpdate();
  void handleAccountRotation(const Notification& notification);
  void buildContent();
  QWidget* buildToolbar();
  void updateToolbar();
  // The width the layout state decides the pane's mode by: the window's, less what the pane draws beyond its width
  // at the reference font.
  void reportAvailableWidth();
  void updatePaneWidth();
  void renameAccount(const Uuid& accountID);
  // The account chosen when the application last ended is chosen again, once; from then on each choice is kept.
  void restoreChosenAccount();

  const RootViewServices services_;
  const RootViewWindowActions actions_;
  UserDefaults& defaults_;
  const GuiExecutor gui_;
  NotificationCenter& center_;
  // The layout state before the model: the model reads it and goes first.
  std::unique_ptr<AccountPaneLayoutState> layoutState_;
  std::unique_ptr<MailWorkspaceViewModel> model_;
  std::unique_ptr<MailboxPaneOutboxFeed> outboxFeed_;

  std::vector<MailAccount> accounts_;
  bool didBootstrapWorkspace_ = false;
  bool keepsChosenAccount_ = false;
  std::optional<TaskHandle<void>> bootstrapTask_;
  std::optional<TaskHandle<void>> outboxRefreshTask_;
  bool outboxRefreshQueued_ = false;
  // The counts are read apart from the messages' refresh, which may wait on a server that does not answer.
  std::optional<TaskHandle<void>> outboxCountTask_;
  bool outboxCountQueued_ = false;
  std::vector<NotificationObservation> observations_;

  QWidget* content_ = nullptr;
  QWidget* accountPane_ = nullptr;
  QLabel* statusText_ = nullptr;
  QWidget* statusDot_ = nullptr;
  QAbstractButton* newMessageButton_ = nullptr;
  QAbstractButton* refreshButton_ = nullptr;
  QWidget* refreshProgress_ = nullptr;
  QList<QPointer<QWidget>> separators_;
};

}  // namespace tolvanic
