#include "ui/mainwindow/new_mail_notifications.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

#include "common/text.h"
#include "diagnostics/tolvanic_logger.h"
#include "ui/mainwindow/new_mail_route.h"
#include "ui/support/l10n.h"

namespace tolvanic {
namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");

QDBusMessage call(const QString& method) { return QDBusMessage::createMethodCall(service, path, interface, method); }

}  // namespace

NewMailNotificationController::Request NewMailNotificationController::makeRequest(
    const MessageSummary& message, const AccountDisplayMetadata& account) {
  Request request;
  request.identifier = std::string(identifierPrefix) + message.key.id();
  const std::string name = trimWhitespaceAndNewlines(message.senderDisplayName.value_or(std::string()));
  request.title = name.empty() ? message.senderAddress : name;
  request.subtitle = account.presentedName;
  const std::string subject = trimWhitespaceAndNewlines(message.subject);
  request.body = subject.empty() ? L10n::localized("(No Subject)") : subject;
  if (const std::string snippet = trimWhitespaceAndNewlines(message.snippet); !snippet.empty())
    request.body += "\n" + snippet;
  request.threadIdentifier = account.id.text();
  std::transform(request.threadIdentifier.begin(), request.threadIdentifier.end(), request.threadIdentifier.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  request.route = NewMailRoute(message.key).url();
  return request;
}

QString NewMailNotificationController::notifyBody(const Request& request, bool markup) {
  const QString text = QString::fromStdString(request.subtitle + "\n" + request.body);
  return markup ? text.toHtmlEscaped() : text;
}

NewMailNotificationController::NewMailNotificationController(QDBusConnection bus, NewMailNavigationRouter& router,
                                                             Hooks hooks, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), router_(router), hooks_(std::move(hooks)) {
  // Connected with the service's name: the bus only passes on signals its current owner sends.
  bus_.connect(service, path, interface, QStringLiteral("ActionInvoked"), this, SLOT(onActionInvoked(uint, QString)));
  bus_.connect(service, path, interface, QStringLiteral("NotificationClosed"), this,
               SLOT(onNotificationClosed(uint, uint)));
}

void NewMailNotificationController::requestAuthorizationIfNeeded(bool hasAccounts) {
  if (!hasAccounts || capabilitiesInFlight_) return;
  capabilitiesInFlight_ = true;
  auto* watcher =
      new QDBusPendingCallWatcher(bus_.asyncCall(call(QStringLiteral("GetCapabilities")), callTimeoutMs), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
    finished->deleteLater();
    capabilitiesInFlight_ = false;
    const QDBusPendingReply<QStringList> reply = *finished;
    if (reply.isError()) {
      TolvanicLogger::app().error("notification authorization failed: " + reply.error().message().toStdString());
      return;
    }
    bodyMarkup_ = reply.value().contains(QStringLiteral("body-markup"));
  });
}

void NewMailNotificationController::deliver(const AccountDisplayMetadata& account,
                                            const std::vector<MessageSummary>& messages, std::function<void()> done) {
  if ((hooks_.isFrontmost && hooks_.isFrontmost()) || messages.empty()) {
    if (done) done();
    return;
  }
  auto requests = std::make_shared<std::vector<Request>>();
  for (const auto& message : messages) requests->push_back(makeRequest(message, account));
  postNext(std::move(requests), 0, std::move(done));
}

void NewMailNotificationController::postNext(std::shared_ptr<std::vector<Request>> requests, std::size_t index,
                                             std::function<void()> done) {
  if (index >= requests->size()) {
    if (done) done();
    return;
  }
  const Request& request = (*requests)[index];
  const auto known = serverIDs_.find(request.identifier);
  const uint replaces = known == serverIDs_.end() ? 0u : known->second;
  QVariantMap hints;
  hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("tolvanic"));
  hints.insert(QStringLiteral("category"), QStringLiteral("email.arrived"));
  hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-email"));
  hints.insert(QStringLiteral("x-tolvanic-thread"), QString::fromStdString(request.threadIdentifier));
  QDBusMessage notify = call(QStringLiteral("Notify"));
  notify << QStringLiteral("Tolvanic") << replaces << QStringLiteral("mail-message-new")
         << QString::fromStdString(request.title) << notifyBody(request, bodyMarkup_)
         << QStringList{QStringLiteral("default"), L10n::text("Open")} << hints << -1;
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(notify, callTimeoutMs), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this, requests, index, done = std::move(done)](QDBusPendingCallWatcher* finished) {
            finished->deleteLater();
            const QDBusPendingReply<uint> reply = *finished;
            const Request& posted = (*requests)[index];
            if (reply.isError()) {
              TolvanicLogger::app().error("new-mail notification delivery failed: " +
                                          reply.error().message().toStdString());
            } else {
              const auto known = serverIDs_.find(posted.identifier);
              if (known != serverIDs_.end() && known->second != reply.value()) routes_.erase(known->second);
              serverIDs_[posted.identifier] = reply.value();
              routes_[reply.value()] = posted.route;
            }
            postNext(requests, index + 1, done);
          });
}

void NewMailNotificationController::onActionInvoked(uint id, const QString& action) {
  if (action != QStringLiteral("default")) return;
  const auto found = routes_.find(id);
  if (found == routes_.end()) return;
  const auto route = NewMailRoute::fromURL(found->second);
  if (!route) return;
  router_.enqueue(*route);
  if (hooks_.showMainWindow) hooks_.showMainWindow();
}

void NewMailNotificationController::onNotificationClosed(uint id, uint) {
  routes_.erase(id);
  std::erase_if(serverIDs_, [id](const auto& entry) { return entry.second == id; });
}

}  // namespace tolvanic
