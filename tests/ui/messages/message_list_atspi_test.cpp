// The message list as a Linux screen reader meets it: over the AT-SPI accessibility bus. A private session bus
// carries the desktop's accessibility bus launcher (org.a11y.Bus); the application's own bridge exports its
// accessible objects there, and the test reads them back as a screen reader does, over D-Bus: a message row's
// description holds its state and what activating it does.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <deque>
#include <memory>

#include "support/private_session_bus.h"
#include "support/server_process.h"
#include "support/temp_dir.h"
#include "ui/messages/message_list_fixtures.h"
#include "ui/messages/message_list_pane_view.h"
#include "ui/support/qt_test_app.h"
#include "ui/support/qt_widgets_test_app.h"

namespace tolvanic {
namespace {

using namespace testing_messages;

// The desktop's accessibility services on a private session bus, in the environment before the application object
// exists, so that Qt's bridge finds them as it finds a desktop's.
struct AccessibilityBus {
  AccessibilityBus() {
    qputenv("DBUS_SESSION_BUS_ADDRESS", QByteArray::fromStdString(session.address()));
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");  // as a running screen reader would switch it on
    ServerProcessOptions options;
    options.program = "/usr/libexec/at-spi-bus-launcher";
    options.args = {"--launch-immediately"};
    options.env = {{"DBUS_SESSION_BUS_ADDRESS", session.address()}, {"XDG_RUNTIME_DIR", folder.path().string()}};
    options.workingDirectory = folder.path();
    options.logDirectory = folder.path();
    options.name = "at-spi-bus-launcher";
    launcher = std::make_unique<ServerProcess>(options);
  }

  TempDir folder;
  PrivateSessionBus session{folder.path()};
  std::unique_ptr<ServerProcess> launcher;
};

// One D-Bus call answered while the GUI thread runs its events (the application answers on it).
QDBusMessage call(QDBusConnection& bus, const QDBusMessage& message) {
  QDBusPendingCall pending = bus.asyncCall(message, 20000);
  EXPECT_TRUE(runEventsFor(std::chrono::seconds(30), [&] { return pending.isFinished(); }));
  return pending.reply();
}

QDBusMessage accessibleCall(const QString& service, const QString& path, const QString& interface,
                            const QString& method, const QVariantList& arguments = {}) {
  QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
  message.setArguments(arguments);
  return message;
}

// An accessible's text property (Name, Description) as the bus gives it.
QString property(QDBusConnection& bus, const QString& service, const QString& path, const QString& name) {
  const QDBusMessage reply = call(bus, accessibleCall(service, path, "org.freedesktop.DBus.Properties", "Get",
                                                      {QStringLiteral("org.a11y.atspi.Accessible"), name}));
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
  return qvariant_cast<QDBusVariant>(reply.arguments().first()).variant().toString();
}

std::vector<std::pair<QString, QString>> children(QDBusConnection& bus, const QString& service, const QString& path) {
  const QDBusMessage reply = call(bus, accessibleCall(service, path, "org.a11y.atspi.Accessible", "GetChildren"));
  std::vector<std::pair<QString, QString>> out;
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return out;
  const auto array = qvariant_cast<QDBusArgument>(reply.arguments().first());
  array.beginArray();
  while (!array.atEnd()) {
    QString owner;
    QDBusObjectPath child;
    array.beginStructure();
    array >> owner >> child;
    array.endStructure();
    out.emplace_back(owner, child.path());
  }
  array.endArray();
  return out;
}

TEST(MessageListOnTheAccessibilityBus, ARowsDescriptionCarriesItsStateAndWhatOpeningDoes) {
  ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "runs under xvfb-run: the bridge is the X platform's";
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
  QDBusConnection session = QDBusConnection::connectToBus(QString::fromStdString(desktop.session.address()),
                                                          QStringLiteral("screen-reader-session"));
  ASSERT_TRUE(session.isConnected());
  const QDBusMessage address =
      call(session, accessibleCall("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress"));
  ASSERT_EQ(address.type(), QDBusMessage::ReplyMessage) << address.errorMessage().toStdString();
  QDBusConnection a11y =
      QDBusConnection::connectToBus(address.arguments().first().toString(), QStringLiteral("screen-reader"));
  ASSERT_TRUE(a11y.isConnected());
  QString application;
  ASSERT_TRUE(runEventsFor(std::chrono::seconds(30), [&] {
    const QDBusMessage names = call(
        a11y, accessibleCall("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames"));
    for (const QString& name : names.arguments().value(0).toStringList()) {
      if (!name.startsWith(u':') || name == a11y.baseService()) continue;
      const QDBusMessage pid = call(a11y, accessibleCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                         "org.freedesktop.DBus", "GetConnectionUnixProcessID", {name}));
      if (pid.arguments().value(0).toUInt() == static_cast<uint>(getpid())) application = name;
    }
    return !application.isEmpty();
  })) << "the application's bridge never joined the accessibility bus";

  // Walk the application's tree as a screen reader does, to the message row (again while the bridge is still
  // putting its objects on the bus).
  QString rowPath;
  const auto findRow = [&] {
    std::deque<QString> pending{QStringLiteral("/org/a11y/atspi/accessible/root")};
    for (int visited = 0; !pending.empty() && visited < 2000; ++visited) {
      const QString path = pending.front();
      pending.pop_front();
      if (property(a11y, application, path, "Name") == "Ada, Plans") {
        rowPath = path;
        return true;
      }
      for (const auto& [owner, child] : children(a11y, application, path))
        if (owner == application) pending.push_back(child);
    }
    return false;
  };
  EXPECT_TRUE(runEventsFor(std::chrono::seconds(60), findRow));
  ASSERT_FALSE(rowPath.isEmpty()) << "no message row on the bus";
  EXPECT_EQ(property(a11y, application, rowPath, "Description").toStdString(),
            "Unread, Starred, Account Work. Opens the message");
}

}  // namespace
}  // namespace tolvanic
