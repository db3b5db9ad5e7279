#pragma once
// The application's accessible objects as a Linux screen reader meets them: over the AT-SPI accessibility bus. A
// private session bus carries the desktop's accessibility bus launcher (org.a11y.Bus); the application's own bridge
// exports its accessible objects there, and the reader reads them back over D-Bus, as a screen reader does.

#include <unistd.h>

#include <QAccessible>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QString>
#include <QVariantList>
#include <chrono>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

#include "support/private_session_bus.h"
#include "support/server_process.h"
#include "support/temp_dir.h"
#include "ui/support/qt_test_app.h"

namespace tolvanic {

// The desktop's accessibility services on a private session bus, put in the environment before the application
// object exists, so that Qt's bridge finds them as it finds a desktop's.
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

// A screen reader's connection to the accessibility bus, reading this process's accessible objects. Every call is
// answered while the GUI thread runs its events (the application answers on it).
class AccessibleReader {
 public:
  struct Child {
    QString owner;
    QString path;
  };

  explicit AccessibleReader(const AccessibilityBus& desktop)
      : session_(QDBusConnection::connectToBus(QString::fromStdString(desktop.session.address()),
                                               QStringLiteral("screen-reader-session"))) {
    const QDBusMessage address = call(session_, method("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress"));
    if (address.type() != QDBusMessage::ReplyMessage) return;
    bus_ = std::make_unique<QDBusConnection>(
        QDBusConnection::connectToBus(address.arguments().first().toString(), QStringLiteral("screen-reader")));
  }
  ~AccessibleReader() {
    bus_.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("screen-reader"));
    QDBusConnection::disconnectFromBus(QStringLiteral("screen-reader-session"));
  }
  AccessibleReader(const AccessibleReader&) = delete;
  AccessibleReader& operator=(const AccessibleReader&) = delete;

  bool isConnected() const { return bus_ && bus_->isConnected(); }

  // Waits for the application's bridge to join the bus; false when it never does.
  bool findApplication() {
    if (!isConnected()) return false;
    return runEventsFor(std::chrono::seconds(30), [&] {
      const QDBusMessage names =
          call(*bus_, method("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames"));
      for (const QString& name : names.arguments().value(0).toStringList()) {
        if (!name.startsWith(u':') || name == bus_->baseService()) continue;
        const QDBusMessage pid = call(*bus_, method("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                    "org.freedesktop.DBus", "GetConnectionUnixProcessID", {name}));
        if (pid.arguments().value(0).toUInt() == static_cast<uint>(getpid())) application_ = name;
      }
      return !application_.isEmpty();
    });
  }
  const QString& application() const { return application_; }

  static QString rootPath() { return QStringLiteral("/org/a11y/atspi/accessible/root"); }
  // Where the bridge puts an accessible object of this process: the path is made of its unique id.
  static QString pathOf(QAccessibleInterface* accessible) {
    return QStringLiteral("/org/a11y/atspi/accessible/") + QString::number(QAccessible::uniqueId(accessible));
  }
  static QString pathOf(QObject* object) { return pathOf(QAccessible::queryAccessibleInterface(object)); }

  // An accessible's text property (Name, Description) as the bus gives it.
  QString property(const QString& path, const QString& name) {
    const QDBusMessage reply = call(*bus_, method(application_, path, "org.freedesktop.DBus.Properties", "Get",
                                                  {QStringLiteral("org.a11y.atspi.Accessible"), name}));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
    return qvariant_cast<QDBusVariant>(reply.arguments().first()).variant().toString();
  }
  QString name(const QString& path) { return property(path, QStringLiteral("Name")); }
  QString description(const QString& path) { return property(path, QStringLiteral("Description")); }

  // The objects that label this one (its LABELLED_BY relation), as a screen reader reads a field's label.
  std::vector<Child> labelledBy(const QString& path) {
    constexpr uint kLabelledBy = 2;  // ATSPI_RELATION_LABELLED_BY
    const QDBusMessage reply = call(*bus_, method(application_, path, "org.a11y.atspi.Accessible", "GetRelationSet"));
    std::vector<Child> out;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return out;
    const auto relations = qvariant_cast<QDBusArgument>(reply.arguments().first());
    relations.beginArray();
    while (!relations.atEnd()) {
      uint type = 0;
      relations.beginStructure();
      relations >> type;
      relations.beginArray();
      while (!relations.atEnd()) {
        QString owner;
        QDBusObjectPath target;
        relations.beginStructure();
        relations >> owner >> target;
        relations.endStructure();
        if (type == kLabelledBy) out.push_back({owner, target.path()});
      }
      relations.endArray();
      relations.endStructure();
    }
    relations.endArray();
    return out;
  }

  // The role's name as the bus gives it ("push button", "text", "menu item", ...).
  QString roleName(const QString& path) {
    const QDBusMessage reply = call(*bus_, method(application_, path, "org.a11y.atspi.Accessible", "GetRoleName"));
    return reply.type() == QDBusMessage::ReplyMessage ? reply.arguments().value(0).toString() : QString();
  }

  // Whether the object shows on the screen now (its SHOWING state).
  bool isShowing(const QString& path) {
    const QDBusMessage reply = call(*bus_, method(application_, path, "org.a11y.atspi.Accessible", "GetState"));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return false;
    const auto words = qvariant_cast<QDBusArgument>(reply.arguments().first());
    std::vector<uint> states;
    words.beginArray();
    while (!words.atEnd()) {
      uint word = 0;
      words >> word;
      states.push_back(word);
    }
    words.endArray();
    constexpr uint showing = 25;  // ATSPI_STATE_SHOWING
    return states.size() > showing / 32 && (states[showing / 32] >> (showing % 32) & 1u) != 0;
  }

  std::vector<Child> children(const QString& path) {
    const QDBusMessage reply = call(*bus_, method(application_, path, "org.a11y.atspi.Accessible", "GetChildren"));
    std::vector<Child> out;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return out;
    const auto array = qvariant_cast<QDBusArgument>(reply.arguments().first());
    array.beginArray();
    while (!array.atEnd()) {
      QString owner;
      QDBusObjectPath child;
      array.beginStructure();
      array >> owner >> child;
      array.endStructure();
      out.push_back({owner, child.path()});
    }
    array.endArray();
    return out;
  }

  // Of `wanted`, the objects a screen reader never meets walking down from the application's root (at most `limit`
  // objects visited).
  std::vector<QString> unreached(std::vector<QString> wanted, int limit = 5000) {
    std::deque<QString> pending{rootPath()};
    for (int visited = 0; !pending.empty() && !wanted.empty() && visited < limit; ++visited) {
      const QString at = pending.front();
      pending.pop_front();
      std::erase(wanted, at);
      for (const auto& child : children(at))
        if (child.owner == application_) pending.push_back(child.path);
    }
    return wanted;
  }

 private:
  static QDBusMessage call(QDBusConnection& bus, const QDBusMessage& message) {
    QDBusPendingCall pending = bus.asyncCall(message, 20000);
    runEventsFor(std::chrono::seconds(30), [&] { return pending.isFinished(); });
    return pending.reply();
  }
  static QDBusMessage method(const QString& service, const QString& path, const QString& interface,
                             const QString& member, const QVariantList& arguments = {}) {
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, member);
    message.setArguments(arguments);
    return message;
  }

  QDBusConnection session_;
  std::unique_ptr<QDBusConnection> bus_;
  QString application_;
};

}  // namespace tolvanic
