#pragma once
// The server side of the freedesktop notification interface, for tests on a private session bus: owns the service
// name on its own connection, records Notify calls, hands out ids, can refuse one call, can advertise markup, and
// sends the service's signals (a click, a close) as the desktop would.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <string>
#include <vector>

namespace tolvanic {

inline const QString kNotificationService = QStringLiteral("org.freedesktop.Notifications");
inline const QString kNotificationPath = QStringLiteral("/org/freedesktop/Notifications");

class NotificationServer : public QDBusVirtualObject {
 public:
  struct Posted {
    uint replaces;
    QString summary;
    QString body;
    QStringList actions;
  };

  explicit NotificationServer(const std::string& address, bool markup = false) : markup(markup) {
    connection = QDBusConnection::connectToBus(QString::fromStdString(address), QStringLiteral("server"));
    connection.registerVirtualObject(kNotificationPath, this);
    connection.registerService(kNotificationService);
  }
  ~NotificationServer() override {
    connection.unregisterService(kNotificationService);
    connection.unregisterObject(kNotificationPath);
    QDBusConnection::disconnectFromBus(QStringLiteral("server"));
  }

  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& bus) override {
    if (message.member() == QLatin1String("GetCapabilities")) {
      ++capabilityCalls;
      QStringList capabilities{QStringLiteral("body"), QStringLiteral("actions")};
      if (markup) capabilities << QStringLiteral("body-markup");
      bus.send(message.createReply(QVariant(capabilities)));
      return true;
    }
    if (message.member() != QLatin1String("Notify")) return false;
    const auto args = message.arguments();
    ++calls;
    if (calls == failCall) {
      bus.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.Failed"), "refused"));
      return true;
    }
    const uint replaces = args.at(1).toUInt();
    posted.push_back({replaces, args.at(3).toString(), args.at(4).toString(), args.at(5).toStringList()});
    bus.send(message.createReply(QVariant(replaces ? replaces : ++lastID)));
    return true;
  }

  void emitSignal(QDBusConnection from, const char* name, QVariantList args) {
    auto signal = QDBusMessage::createSignal(kNotificationPath, kNotificationService, QString::fromLatin1(name));
    signal.setArguments(args);
    from.send(signal);
  }

  QDBusConnection connection{QString()};
  bool markup;
  int calls = 0;
  int capabilityCalls = 0;
  int failCall = 0;
  uint lastID = 100;
  std::vector<Posted> posted;
};

}  // namespace tolvanic
