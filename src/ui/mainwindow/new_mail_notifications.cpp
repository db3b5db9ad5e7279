/*
 * Posts new mail to the desktop's notification service over D-Bus and leads a click back to the
 * message. deliver() turns messages into requests and posts one delivery at a time, one request at
 * a time: each reply triggers the next call, and deliveries that arrive meanwhile wait in a queue.
 * remember() ties the server's number for a notification to its identifier, for replacing it
 * later, and to its route, for the click. onActionInvoked() reads that link; forget() cuts it when
 * the notification closes or newer ones push it out.
 */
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
  // Built from the message key, so posting the same message again finds the earlier notification,
  // if still remembered, and replaces it.
  request.identifier = std::string(identifierPrefix) + message.key.id();
  const std::string name = trimWhitespaceAndNewlines(message.senderDisplayName.value_or(std::string()));
  request.title = name.empty() ? message.senderAddress : name;
  request.subtitle = account.presentedName;
  const std::string subject = trimWhitespaceAndNewlines(message.subject);
  request.body = subject.empty() ? L10n::localized("(No Subject)") : subject;
  if (const std::string snippet = trimWhitespaceAndNewlines(message.snippet); !snippet.empty())
    request.body += "\n" + snippet;
  request.threadIdentifier = account.id.text();
  // The unsigned char parameter matters: std::toupper() is undefined for a negative char.
  std::transform(request.threadIdentifier.begin(), request.threadIdentifier.end(), request.threadIdentifier.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  request.route = NewMailRoute(message.key).url();
  return request;
}

QString NewMailNotificationController::notifyBody(const Request& request, bool markup) {
  const QString text = QString::fromStdString(request.subtitle + "\n" + request.body);
  // "Q&A" must go out as "Q&amp;A" to a server that reads markup, while one that does not would
  // show the escape as it stands.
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
  // A child of this object, so the watcher goes with it and its callback cannot run on a destroyed
  // controller.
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
    // A skipped delivery still runs `done`, before deliver() returns; otherwise it comes later,
    // from finishDelivery().
    if (done) done();
    return;
  }
  auto requests = std::make_shared<std::vector<Request>>();
  for (const auto& message : messages) requests->push_back(makeRequest(message, account));
  Delivery delivery{std::move(requests), std::move(done)};
  if (posting_) {
    waiting_.push_back(std::move(delivery));
    return;
  }
  posting_ = true;
  postNext(std::move(delivery), 0);
}

void NewMailNotificationController::finishDelivery(std::function<void()> done) {
  // The state is settled before `done` runs, because `done` may call deliver(): that delivery then
  // either starts at once or joins the queue behind the one just begun.
  if (waiting_.empty()) {
    posting_ = false;
  } else {
    Delivery next = std::move(waiting_.front());
    waiting_.pop_front();
    postNext(std::move(next), 0);
  }
  if (done) done();
}

void NewMailNotificationController::postNext(Delivery delivery, std::size_t index) {
  if (index >= delivery.requests->size()) {
    finishDelivery(std::move(delivery.done));
    return;
  }
  const Request& request = (*delivery.requests)[index];
  const auto known = serverIDs_.find(request.identifier);
  const uint replaces = known == serverIDs_.end() ? 0u : known->second;
  QVariantMap hints;
  hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("tolvanic"));
  hints.insert(QStringLiteral("category"), QStringLiteral("email.arrived"));
  hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-email"));
  hints.insert(QStringLiteral("x-tolvanic-thread"), QString::fromStdString(request.threadIdentifier));
  QDBusMessage notify = call(QStringLiteral("Notify"));
  // The order and types are those of Notify's signature, hence the unsigned `replaces`, where 0
  // asks for a new notification. The action key "default" is what onActionInvoked() looks for, and
  // -1 leaves the time on screen to the server.
  notify << QStringLiteral("Tolvanic") << replaces << QStringLiteral("mail-message-new")
         << QString::fromStdString(request.title) << notifyBody(request, bodyMarkup_)
         << QStringList{QStringLiteral("default"), L10n::text("Open")} << hints << -1;
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(notify, callTimeoutMs), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this, delivery = std::move(delivery), index](QDBusPendingCallWatcher* finished) mutable {
            finished->deleteLater();
            const QDBusPendingReply<uint> reply = *finished;
            const Request& posted = (*delivery.requests)[index];
            // A failure is logged and the chain goes on, so one lost notification blocks neither
            // the rest nor `done`; the timeout on the call turns a silent server into an error as
            // well.
            if (reply.isError()) {
              TolvanicLogger::app().error("new-mail notification delivery failed: " +
                                          reply.error().message().toStdString());
            } else {
              remember(posted, reply.value());
            }
            postNext(std::move(delivery), index + 1);
          });
}

void NewMailNotificationController::onActionInvoked(uint id, const QString& action) {
  if (action != QStringLiteral("default")) return;
  const auto found = routes_.find(id);
  // The service signals actions to each listener, so numbers of other programs' notifications can
  // turn up here and are passed over.
  if (found == routes_.end()) return;
  const auto route = NewMailRoute::fromURL(found->second);
  if (!route) return;
  router_.enqueue(*route);
  if (hooks_.showMainWindow) hooks_.showMainWindow();
}

void NewMailNotificationController::remember(const Request& posted, uint id) {
  const auto known = serverIDs_.find(posted.identifier);
  if (known != serverIDs_.end()) forget(known->second);
  // Clears whatever the number stood for, so postedOrder_ holds it once even if the server hands
  // back the replaced number or reuses an old one.
  forget(id);
  serverIDs_[posted.identifier] = id;
  routes_[id] = posted.route;
  postedOrder_.push_back(id);
  while (postedOrder_.size() > rememberedNotifications) forget(postedOrder_.front());
}

// `id` must be taken by value: remember() passes postedOrder_.front() and an entry of serverIDs_,
// both of which are erased here.
void NewMailNotificationController::forget(uint id) {
  routes_.erase(id);
  std::erase_if(serverIDs_, [id](const auto& entry) { return entry.second == id; });
  std::erase(postedOrder_, id);
}

void NewMailNotificationController::onNotificationClosed(uint id, uint) { forget(id); }

}  // namespace tolvanic
