// The message list as a Linux screen reader meets it: over the AT-SPI accessibility bus. A private session bus
// carries the desktop's accessibility bus launcher (org.a11y.Bus); the application's own bridge exports its
// accessible objects there, and the test reads them back as a screen reader does, over D-Bus: a message row's
// description holds its state and what activating it does.
#include <gtest/gtest.h>

#include <QApplication>
#include <deque>

#include "ui/messages/message_list_fixtures.h"
#include "ui/messages/message_list_pane_view.h"
#include "ui/support/accessibility_bus.h"
#include "ui/support/qt_test_app.h"
#include "ui/support/qt_widgets_test_app.h"

namespace tolvanic {
namespace {

using namespace testing_messages;

TEST(MessageListOnTheAccessibilityBus, ARowsDescriptionCarriesItsStateAndWhatOpeningDoes) {
  ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "runs on an X server: the bridge is the X platform's";
  AccessibilityBus desktop;
  qtWidgetsTestApp();

  MessageListPaneActions actions;
  actions.onSearchTextChange = [](const std::string&) {};
  actions.onFilterChange = [](const MessageFilter&) {};
  actions.onSortChange = [](MessageSort) {};
  actions.onRefresh = [] {};
  actions.onSelectMessage = [](const std::optional<MessageKey>&) {};
  actions.onLoadNextPage = [] {};
  actions.onDeleteMessage = [] {};
  MessageListPaneView pane{actions};
  pane.resize(420, 640);
  MessageListPaneInputs inputs;
  inputs.accounts = {mailAccount(1, "ada@example.org")};
  inputs.hasAccounts = true;
  inputs.capabilities = {true, true, true, MailWorkspaceSearchScope::localCache};
  inputs.today = at("2026-03-10T12:00:00Z");
  inputs.listState = MailWorkspaceMessageListState::loaded(
      {item({.uid = 1, .received = "2026-03-10T09:00:00Z", .subject = "Plans", .isRead = false, .isStarred = true})},
      std::nullopt);
  pane.setInputs(inputs);
  pane.show();
  runPendingEvents();

  // Where the bridge went: the accessibility bus the launcher started, and the application's name on it.
  AccessibleReader reader(desktop);
  ASSERT_TRUE(reader.isConnected());
  ASSERT_TRUE(reader.findApplication()) << "the application's bridge never joined the accessibility bus";

  // Walk the application's tree as a screen reader does, to the message row (again while the bridge is still
  // putting its objects on the bus).
  QString rowPath;
  const auto findRow = [&] {
    std::deque<QString> pending{AccessibleReader::rootPath()};
    for (int visited = 0; !pending.empty() && visited < 2000; ++visited) {
      const QString path = pending.front();
      pending.pop_front();
      if (reader.name(path) == "Ada, Plans") {
        rowPath = path;
        return true;
      }
      for (const auto& child : reader.children(path))
        if (child.owner == reader.application()) pending.push_back(child.path);
    }
    return false;
  };
  EXPECT_TRUE(runEventsFor(std::chrono::seconds(60), findRow));
  ASSERT_FALSE(rowPath.isEmpty()) << "no message row on the bus";
  EXPECT_EQ(reader.property(rowPath, "Description").toStdString(), "Unread, Starred, Account Work. Opens the message");
}

}  // namespace
}  // namespace tolvanic
