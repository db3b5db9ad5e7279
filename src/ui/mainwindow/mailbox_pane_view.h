#pragma once

#include <QWidget>
#include <utility>
#include <functional>
#include <optional>
#include <vector>

#include "ui/mainwindow/mailbox_pane_content.h"

class QAbstractButton;
class QBoxLayout;
class QLabel;
class QProgressBar;
class QScrollArea;

// The main window's second column: a header with the scope's title (for one account also its address and a rename
// button), the "New message" button and the "Mailboxes" caption; then either a guidance when there are no accounts,
// or a scrolling list of role rows (with an "Outbox" row while messages wait or failed to send) and the scoped
// account's folder tree, the proxy exit line of the account and the
// status notes. A plain view over the values its host passes in: it derives its content afresh at every change, calls
// the host back for every action and keeps only whether the folders are expanded (and, in the tree, which folders
// are collapsed).
//
// When the catalogues, the directory state or the current target change (never on the first inputs), the pane asks
// for the aggregate Inbox in place of a selected folder that has vanished; the host's new target stops the calls.
//
// Keyboard: Tab reaches the rename button, "New message", each role row, the folders disclosure, the tree and the
// exit address; Return, Enter or Space presses the focused control; Up and Down move between role rows.
namespace tolvanic {

struct MailboxPaneInputs {
  AccountScope scope = AccountScope::allAccounts();
  std::vector<MailAccount> accounts;
  AccountAliases aliases;
  MailboxCatalogs mailboxesByAccount;
  MailboxTarget currentTarget = MailboxTarget::aggregate(AggregatableMailboxRole::inbox);
  MailWorkspaceDirectoryState directoryState = MailWorkspaceDirectoryState::idle();
  std::optional<MailboxCatalogRefreshOutcome> lastRefreshOutcome;
  // The exit address of the exit line's account.
  AccountPublicIPState publicIPState = AccountPublicIPState::idle();
  MailboxPaneOutbox outbox;
};

struct MailboxPaneActions {
  std::function<void()> onCompose;
  std::function<void(const MailboxTarget&)> onSelectTarget;
  std::function<void(const Uuid&)> onRenameAccount;
  // The outbox row: the list of waiting and failed messages, where they are retried or deleted.
  std::function<void()> onOpenOutbox;
};

class MailboxTreeView;

// The outbox row's title and note as its width lets them show (elided where they must be); empty for any other
// widget.
std::pair<QString, QString> mailboxPaneOutboxShownTexts(const QWidget* outboxEntry);

class MailboxPaneView : public QWidget {
  Q_OBJECT

 public:
  explicit MailboxPaneView(MailboxPaneActions actions, QWidget* parent = nullptr);

  void setInputs(MailboxPaneInputs inputs);
  const MailboxPaneInputs& inputs() const { return inputs_; }
  const MailboxPaneContentModel& content() const { return content_; }
  bool customFoldersExpanded() const { return customFoldersExpanded_; }
  void setCustomFoldersExpanded(bool expanded);
  MailboxTreeView* folderTree() const { return tree_; }
  // Texts and drawings again, after a change of language or appearance.
  void retranslate();

 protected:
  void changeEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void buildHeader(QBoxLayout* column);
  void buildGuidance(QBoxLayout* column);
  void buildList(QBoxLayout* column);
  void buildExitLine(QBoxLayout* column);
  void buildNotes(QBoxLayout* column);
  void refresh();
  void refreshHeader();
  void refreshRoleRows();
  void refreshFolders();
  void refreshOutboxRow();
  void refreshExitLine();
  void refreshNotes();
  void select(const MailboxTarget& target);

  MailboxPaneActions actions_;
  MailboxPaneInputs inputs_;
  bool hasInputs_ = false;
  bool fallbackPending_ = false;
  MailboxPaneContentModel content_;
  bool customFoldersExpanded_ = true;

  QWidget* header_ = nullptr;
  QAbstractButton* renameButton_ = nullptr;
  QLabel* titleLabel_ = nullptr;
  QLabel* addressLabel_ = nullptr;
  QAbstractButton* composeButton_ = nullptr;
  QLabel* caption_ = nullptr;
  QWidget* guidance_ = nullptr;
  QLabel* guidanceSymbol_ = nullptr;
  QLabel* guidanceTitle_ = nullptr;
  QLabel* guidanceHint_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QBoxLayout* roleRowsLayout_ = nullptr;
  std::vector<QAbstractButton*> roleRows_;
  QAbstractButton* outboxRow_ = nullptr;
  QAbstractButton* foldersDisclosure_ = nullptr;
  MailboxTreeView* tree_ = nullptr;
  QWidget* exitLine_ = nullptr;
  QWidget* exitRows_ = nullptr;
  QLabel* exitSymbol_ = nullptr;
  QLabel* exitCaption_ = nullptr;
  QWidget* detecting_ = nullptr;
  QLabel* detectingLabel_ = nullptr;
  QLabel* unavailableLabel_ = nullptr;
  QLabel* addressValue_ = nullptr;
  QLabel* nodeLabel_ = nullptr;
  QWidget* notes_ = nullptr;
  QBoxLayout* notesLayout_ = nullptr;
};

}  // namespace tolvanic
