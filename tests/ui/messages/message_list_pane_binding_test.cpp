// The pane bound to a real workspace model: the model's state reaches the pane after the current event, changes
// that come together are drawn once, and the pane's actions become the model's operations.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>

#include "ui/messages/message_list_pane_binding.h"
#include "ui/support/qt_widgets_test_app.h"
#include "ui/support/user_defaults.h"
#include "ui/workspace/workspace_fixture.h"

namespace tolvanic {
namespace {

using namespace workspace_test;

class PaneBindingFixture : public WorkspaceFixture {
 protected:
  PaneBindingFixture() { qtWidgetsTestApp(); }
  QTemporaryDir folder;
  UserDefaults defaults{folder.filePath("defaults.ini")};
};

TEST_F(PaneBindingFixture, StateFlowsInAndActionsFlowOut) {
  MessageListPaneView pane({});
  pane.resize(420, 600);
  useAccounts({1});
  bindMessageListPane(pane, *model, defaults);
  EXPECT_TRUE(pane.content().showsNoAccountGuidance == false);

  int feeds = 0;
  QObject::connect(&pane.rowsModel(), &QAbstractItemModel::rowsInserted, [&] { ++feeds; });
  // Both well before yesterday, under one date heading whatever the time of day the test runs at (a minute apart
  // around midnight they fell under two).
  const Timestamp tenDaysAgo = Timestamp::now().advanced(-10 * 86400);
  auto first = item(1);
  first.summary.subject = "Hello";
  first.summary.receivedAt = tenDaysAgo;
  auto second = item(2);
  second.summary.subject = "Again";
  second.summary.receivedAt = tenDaysAgo.advanced(-60);
  model->setMessageListState(ListState::loaded({first, second}, std::nullopt));
  model->setSelectedMessageKey(second.summary.key);
  model->setSort(MessageSort::oldestFirst);
  EXPECT_EQ(pane.rowsModel().rowCount(), 0) << "drawn after the current event";
  runPendingEvents();
  EXPECT_EQ(feeds, 1) << "three changes, one drawing";
  ASSERT_EQ(pane.rowsModel().rowCount(), 3);
  EXPECT_EQ(pane.rowsModel().entry(1).message()->subject, "Again");
  EXPECT_EQ(pane.listView()->currentIndex().row(), 1);

  // Typing goes to the model, which trims it; the field shows what the model keeps.
  pane.searchField()->insert(" mail ");
  EXPECT_EQ(model->searchText(), "mail");
  runPendingEvents();
  EXPECT_EQ(pane.searchDraft(), "mail");

  // Menus become the model's filter and sort.
  pane.filterMenu()->actions().at(1)->trigger();
  EXPECT_EQ(model->filter(), MessageFilter::unread);
  pane.sortMenu()->actions().at(0)->trigger();
  EXPECT_EQ(model->sort(), MessageSort::newestFirst);
}

TEST_F(PaneBindingFixture, AnEmptySelectionFromTheListKeepsTheMessage) {
  MessageListPaneView pane({});
  pane.resize(420, 600);
  pane.show();
  useAccounts({1});
  bindMessageListPane(pane, *model, defaults);
  const auto first = item(1);
  const auto second = item(2);
  model->setMessageListState(ListState::loaded({first, second}, std::nullopt));
  model->setSelectedMessageKey(second.summary.key);
  runPendingEvents();
  const QModelIndex selected = pane.listView()->currentIndex();
  ASSERT_TRUE(selected.isValid());

  // A Ctrl+click on the selected row leaves the list with no selection; the model keeps its message.
  QTest::mouseClick(pane.listView()->viewport(), Qt::LeftButton, Qt::ControlModifier,
                    pane.listView()->visualRect(selected).center());
  EXPECT_EQ(model->selectedMessageKey(), second.summary.key);
  runPendingEvents();
  EXPECT_EQ(model->selectedMessageKey(), second.summary.key);
  EXPECT_TRUE(pane.listView()->selectionModel()->isSelected(selected)) << "the row shows the selection again";

  // Another row still selects as before.
  QTest::mouseClick(pane.listView()->viewport(), Qt::LeftButton, {},
                    pane.listView()->visualRect(pane.rowsModel().index(selected.row() == 1 ? 2 : 1)).center());
  EXPECT_NE(model->selectedMessageKey(), second.summary.key);
}

}  // namespace
}  // namespace tolvanic
