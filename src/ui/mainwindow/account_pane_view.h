#pragma once

#include <QWidget>
#include <functional>
#include <optional>

#include "ui/mainwindow/account_pane_content.h"
#include "ui/mainwindow/account_pane_layout_state.h"
#include "ui/mainwindow/account_pane_rows_model.h"

class QAbstractButton;
class QBoxLayout;
class QLabel;
class QListView;
class QSpacerItem;

// The main window's first column: the product header, the all-mailboxes row, the accounts header with its plus
// button, the accounts (or an empty state), and a footer with the collapse control and the settings button. Drawn
// compact or expanded after the layout state's effective mode. It is a plain view over the values its host passes
// in: it keeps only the row under the pointer and calls the host back for every action.
namespace tolvanic {

struct AccountPaneInputs {
  std::vector<MailAccount> accounts;  // in display order
  AccountAliases aliases;
  std::map<Uuid, CachedMailboxCatalog> mailboxesByAccount;
  AccountScope accountScope = AccountScope::allAccounts();
  std::optional<MailRefreshAggregateResult> lastAggregateRefreshResult;
  MailWorkspaceAggregateUnreadCount aggregateUnreadCount = MailWorkspaceAggregateUnreadCount::unknown();
};

struct AccountPaneActions {
  std::function<void()> onOpenSettings;
  std::function<void()> onSelectAllAccounts;
  std::function<void(const Uuid&)> onSelectAccount;
  std::function<void()> onAddAccount;
  std::function<void(const Uuid&)> onRenameAccount;
};

class AccountPaneView : public QWidget {
  Q_OBJECT

 public:
  // `layoutState` must outlive the pane.
  AccountPaneView(AccountPaneLayoutState& layoutState, AccountPaneActions actions, QWidget* parent = nullptr);

  void setInputs(AccountPaneInputs inputs);
  const AccountPaneContent& content() const { return content_; }
  AccountPaneRowsModel& rowsModel() { return rowsModel_; }

  // Hover events of the rows; leaving a row clears the hover only when it is still that row's.
  void updateHover(const HoverTarget& target, bool inside);
  const std::optional<HoverTarget>& hovered() const { return hover_.hovered(); }

  // Flips the stored preference (not the effective mode).
  void togglePaneMode();
  // Texts and drawings again, after a change of language or appearance.
  void retranslate();

 protected:
  void changeEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buildHeader(QBoxLayout* column);
  void buildAllMailboxesRow(QBoxLayout* column);
  void buildAccountsHeader(QBoxLayout* column);
  void buildEmptyState(QBoxLayout* column);
  void buildAccountList(QBoxLayout* column);
  void buildFooter(QBoxLayout* column);
  void refresh();
  // The collapse control alone, which also follows the window's width.
  void refreshCollapseControl();
  void showContextMenu(const QPoint& position);
  void trackListHover(const QPoint& position);
  bool expanded() const;

  AccountPaneLayoutState& layoutState_;
  AccountPaneActions actions_;
  AccountPaneInputs inputs_;
  AccountPaneContent content_;
  AccountPaneRowsModel rowsModel_;
  AccountPaneHover hover_;

  QWidget* header_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* chevron_ = nullptr;
  QLabel* headerSymbol_ = nullptr;
  QAbstractButton* allMailboxesRow_ = nullptr;
  QWidget* accountsHeader_ = nullptr;
  QLabel* accountsCaption_ = nullptr;
  QAbstractButton* addButton_ = nullptr;
  QWidget* emptyState_ = nullptr;
  QLabel* emptySymbol_ = nullptr;
  QLabel* emptyTitle_ = nullptr;
  QLabel* emptyHint_ = nullptr;
  QAbstractButton* emptyAddButton_ = nullptr;
  QListView* accountList_ = nullptr;
  QSpacerItem* flexibleSpace_ = nullptr;
  QWidget* footer_ = nullptr;
  QBoxLayout* footerLayout_ = nullptr;
  QSpacerItem* footerSpace_ = nullptr;
  QAbstractButton* collapseButton_ = nullptr;
  QAbstractButton* settingsButton_ = nullptr;
};

}  // namespace tolvanic
