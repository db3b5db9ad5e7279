#include "app/first_list_frame.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QListView>
#include <QStringListModel>
#include <QTest>
#include <memory>
#include <vector>

#include "ui/messages/message_list_pane_view.h"
#include "ui/support/qt_widgets_test_app.h"

namespace tolvanic {
namespace {

using Clock = std::chrono::steady_clock;

// A list on screen over a model the test fills, and the moments a watch made before it reported.
template <typename List>
struct ListOnScreen {
  QApplication& app = qtWidgetsTestApp();
  QStringListModel model;
  List list;
  std::vector<Clock::time_point> reports;
  std::unique_ptr<FirstListFrameWatch> watch;

  ListOnScreen() {
    watch = std::make_unique<FirstListFrameWatch>([this](Clock::time_point at) { reports.push_back(at); });
    list.setModel(&model);
    list.resize(300, 200);
    list.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&list));
  }

  // Paints the list now and lets the loop run what that left queued.
  void paint() {
    list.viewport()->repaint();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
  }
};

TEST(FirstListFrame, ReportsTheFirstPaintedFrameOfTheMessageListWithRowsOnce) {
  ListOnScreen<MessageListView> screen;
  screen.paint();
  EXPECT_TRUE(screen.reports.empty()) << "an empty list is not the list the user waits for";

  screen.model.setStringList({"Quarterly figures", "Meeting moves to Thursday"});
  const auto before = Clock::now();
  screen.paint();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !screen.reports.empty(); }, 5000));
  EXPECT_GE(screen.reports.front(), before);

  screen.paint();
  EXPECT_EQ(screen.reports.size(), 1u);
}

TEST(FirstListFrame, AnotherListWithRowsIsNotTheMessageList) {
  ListOnScreen<QListView> screen;
  screen.model.setStringList({"Inbox", "Sent"});
  screen.paint();
  EXPECT_TRUE(screen.reports.empty());
}

}  // namespace
}  // namespace tolvanic
