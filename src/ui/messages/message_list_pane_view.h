#pragma once
// The main window's message list column: a header with the title, the scope capsule and refresh, a tool row with
// the search field and the filter and sort menus, then the list (or the no-accounts guidance, or a banner), and a
// one-line status bar. A plain view over the inputs its host passes in: it derives its content on every setInputs,
// keeps only the search field's draft, and reports every action through its callbacks. The list keeps its scroll
// position and selection across requeries, echoes the host's selection without reporting it back, and asks for
// the next page once per page when the "load more" row scrolls into view.
//
// Keys: arrows, Page Up/Down, Home/End move through the messages (section headers are skipped); Delete asks to
// delete the selected message; Ctrl+F (the platform's Find) focuses the search field.

#include <QListView>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "ui/messages/message_list_content.h"
#include "ui/messages/message_list_rows_model.h"

class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace tolvanic {

class ElidedLabel;

struct MessageListPaneActions {
  std::function<void(const std::string&)> onSearchTextChange;
  std::function<void(const MessageFilter&)> onFilterChange;
  std::function<void(MessageSort)> onSortChange;
  std::function<void()> onRefresh;
  std::function<void(const std::optional<MessageKey>&)> onSelectMessage;
  std::function<void()> onLoadNextPage;
  std::function<void()> onDeleteMessage;
};

// A list view whose cursor keys step over rows that cannot be selected (the section headers).
class MessageListView : public QListView {
  Q_OBJECT

 public:
  using QListView::QListView;

 protected:
  QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
};

class MessageListPaneView : public QWidget {
  Q_OBJECT

 public:
  explicit MessageListPaneView(MessageListPaneActions actions, QWidget* parent = nullptr);
  ~MessageListPaneView() override;

  void setInputs(MessageListPaneInputs inputs);
  void setActions(MessageListPaneActions actions) { actions_ = std::move(actions); }
  const MessageListPaneInputs& inputs() const { return inputs_; }
  const MessageListPaneContentModel& content() const { return content_; }
  MessageListRowsModel& rowsModel() { return rowsModel_; }
  MessageListView* listView() const { return list_; }
  QLineEdit* searchField() const { return search_; }
  QString searchDraft() const;
  QMenu* filterMenu() const { return filterMenu_; }
  QMenu* sortMenu() const { return sortMenu_; }
  // Texts again after a change of language.
  void retranslate();

 protected:
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buildHeader();
  void buildContent();
  void buildStatusBar();
  void refresh();
  void refreshChrome();
  // Applies a list whose items differ from the shown one in read, starred and attachment flags alone to the rows
  // concerned; false (nothing changed) when anything else differs.
  bool applyFlagChanges(const MessageListPaneInputs& next);
  void refreshHeader();
  void refreshBanner();
  void refreshStatusBar();
  void echoSelection();
  void reportSelection();
  void loadNextPageIfShown();
  void refreshIcons();
  QWidget* makeDivider();

  MessageListPaneActions actions_;
  MessageListPaneInputs inputs_;
  MessageListPaneContentModel content_;
  MessageListRowsModel rowsModel_;
  MessageListMembership membership_;
  std::optional<MessageListTimeText> timeText_;
  bool shown_ = false;              // inputs were set at least once
  bool echoing_ = false;            // the selection is being set from the inputs
  long long pageAskedAtRows_ = -1;  // the list length at which the next page was last asked for

  std::vector<QWidget*> dividers_;
  ElidedLabel* title_ = nullptr;
  ElidedLabel* scope_ = nullptr;
  QToolButton* refreshButton_ = nullptr;
  QWidget* searchBox_ = nullptr;
  QLabel* searchSymbol_ = nullptr;
  QLineEdit* search_ = nullptr;
  QToolButton* filterButton_ = nullptr;
  QToolButton* sortButton_ = nullptr;
  QMenu* filterMenu_ = nullptr;
  QMenu* sortMenu_ = nullptr;
  QStackedWidget* stack_ = nullptr;
  QWidget* guidance_ = nullptr;
  QLabel* guidanceSymbol_ = nullptr;
  QLabel* guidanceTitle_ = nullptr;
  QLabel* guidanceDetail_ = nullptr;
  QWidget* banner_ = nullptr;
  QLabel* bannerSymbol_ = nullptr;
  QLabel* bannerTitle_ = nullptr;
  QLabel* bannerDetail_ = nullptr;
  QPushButton* bannerButton_ = nullptr;
  MessageListView* list_ = nullptr;
  QWidget* statusBar_ = nullptr;
  QLabel* statusSymbol_ = nullptr;
  QProgressBar* statusProgress_ = nullptr;
  ElidedLabel* statusText_ = nullptr;
};

}  // namespace tolvanic
