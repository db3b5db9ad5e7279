#pragma once
// New mail as desktop notifications through the freedesktop notification service on the session bus: one per new
// message, in message order, and a click on one opens the message through the router and raises the main window.
//
// Contract:
// - GUI thread only. Every bus call is asynchronous with a short time-out, so a missing or stalled service never
//   holds the window up; without a service the application goes on without notifications.
// - deliver() posts the messages one after the other (each waits for the previous answer) and calls its completion
//   exactly once, when the last answer (or failure) is in. A failed post is logged and the next one still goes out.
//   A delivery made while another is posting waits for it, so notifications go out in the order they were handed in.
// - Nothing is posted while the application is frontmost.
// - The same message posted again replaces its notification (the service's id is passed as "replaces").
// - Texts go into the body escaped when the service reads markup, so a subject is never taken as markup.
// - Only the service's own ActionInvoked and NotificationClosed signals are heard; a click on a notification this
//   controller did not post does nothing.
// - Only the latest `rememberedNotifications` posts are remembered (for "replaces" and for a click): a desktop that
//   never reports closed notifications does not make the controller grow for the life of the process.

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QUrl>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "domain/message_query.h"
#include "domain/message_summary.h"

namespace tolvanic {

class NewMailNavigationRouter;

class NewMailNotificationController : public QObject {
  Q_OBJECT

 public:
  static constexpr int callTimeoutMs = 3000;
  static constexpr const char* identifierPrefix = "tolvanic.new-mail.";
  static constexpr std::size_t rememberedNotifications = 64;

  // What one message's notification says.
  struct Request {
    std::string identifier;  // identifierPrefix and the message key's id
    std::string title;       // trimmed display name, else the sender address as stored
    std::string subtitle;    // the account's presented name
    std::string body;        // trimmed subject or "(No Subject)", then "\n" and the trimmed snippet when not blank
    std::string threadIdentifier;  // the account id, upper case
    QUrl route;                    // the message's deep link
    friend bool operator==(const Request&, const Request&) = default;
  };
  static Request makeRequest(const MessageSummary& message, const AccountDisplayMetadata& account);
  // The Notify body: subtitle line and body, escaped for services that read markup.
  static QString notifyBody(const Request& request, bool markup);

  struct Hooks {
    std::function<bool()> isFrontmost;     // the application is active: post nothing
    std::function<void()> showMainWindow;  // shows (or makes) the main window and raises it
  };

  NewMailNotificationController(QDBusConnection bus, NewMailNavigationRouter& router, Hooks hooks,
                                QObject* parent = nullptr);

  // Asks the service what it can do (markup); without an account nothing is asked.
  void requestAuthorizationIfNeeded(bool hasAccounts);
  // Whether texts go out escaped: until the service has said it reads no markup.
  bool escapesMarkup() const { return bodyMarkup_; }
  // Posts one notification per message, in order; `done` runs once when all are answered.
  void deliver(const AccountDisplayMetadata& account, const std::vector<MessageSummary>& messages,
               std::function<void()> done = nullptr);

 private slots:
  void onActionInvoked(uint id, const QString& action);
  void onNotificationClosed(uint id, uint reason);

 private:
  struct Delivery {
    std::shared_ptr<std::vector<Request>> requests;
    std::function<void()> done;
  };
  void postNext(Delivery delivery, std::size_t index);
  // The delivery has had its last answer: the next waiting one starts, then its completion runs.
  void finishDelivery(std::function<void()> done);
  // The service has shown `posted` under `id`; the oldest post beyond the bound is forgotten.
  void remember(const Request& posted, uint id);
  void forget(uint id);

  QDBusConnection bus_;
  NewMailNavigationRouter& router_;
  Hooks hooks_;
  bool bodyMarkup_ = true;  // escaped until the service says it reads no markup
  bool capabilitiesInFlight_ = false;
  bool posting_ = false;                   // a delivery is waiting for the service's answers
  std::deque<Delivery> waiting_;           // deliveries handed in meanwhile, in order
  std::map<std::string, uint> serverIDs_;  // identifier -> the service's id, for "replaces"
  std::map<uint, QUrl> routes_;            // the service's id -> the message's deep link
  std::deque<uint> postedOrder_;           // the service's ids in routes_, oldest post first
};

}  // namespace tolvanic
