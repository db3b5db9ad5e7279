#pragma once

#include <QObject>
#include <QUrl>
#include <functional>
#include <optional>

#include "common/uuid.h"
#include "domain/message_key.h"

// A message as a deep-link target ("tolvanic://message?account=…&namespace=…&mailbox=…&uidValidity=…&uid=…") and
// the one hand-over point between whoever receives such a link (a notification click, a link opened from the
// desktop) and the main window, which opens the message and then consumes the request.
//
// Contract:
// - NewMailRoute(url) accepts exactly the links described by its parser below; the link of every key whose
//   UIDVALIDITY is not 0 and whose mailbox path is not empty parses back to an equal route. "+" in a value is a plus
//   sign, never a space.
// - The router lives on the GUI thread and has no lock. pendingRequestChanged is emitted on every change of the
//   pending request and never for a write that leaves it equal.
namespace tolvanic {

struct NewMailRoute {
  static constexpr std::string_view scheme = "tolvanic";
  static constexpr std::string_view host = "message";

  MessageKey key;

  explicit NewMailRoute(MessageKey key) : key(std::move(key)) {}
  // The route a deep link names: scheme and host in any letter case; the five items ("account" a UUID in the
  // hyphenated form, "namespace" one of the three raw kinds, "mailbox" not empty, "uidValidity" and "uid" unsigned
  // 32-bit decimals, UIDVALIDITY not 0); the first item of a name that carries a value counts. Nothing otherwise.
  static std::optional<NewMailRoute> fromURL(const QUrl& url);
  // The deep link: the account in upper case, every byte of a value outside the unreserved set percent-encoded.
  QUrl url() const;

  friend bool operator==(const NewMailRoute&, const NewMailRoute&) = default;
};

struct NewMailNavigationRequest {
  Uuid id;
  NewMailRoute route;
  friend bool operator==(const NewMailNavigationRequest&, const NewMailNavigationRequest&) = default;
};

class NewMailNavigationRouter : public QObject {
  Q_OBJECT
 public:
  explicit NewMailNavigationRouter(QObject* parent = nullptr);

  const std::optional<NewMailNavigationRequest>& pendingRequest() const { return pendingRequest_; }
  // A request for the route, with a new id, unless the pending request already names the same message.
  void enqueue(const NewMailRoute& route);
  // Enqueues the route the link names; false, changing nothing, when it names none.
  bool enqueue(const QUrl& url);
  // Clears the pending request when it is still the one with this id.
  void consume(const Uuid& id);

 signals:
  void pendingRequestChanged();

 private:
  void setPendingRequest(std::optional<NewMailNavigationRequest> request);

  std::optional<NewMailNavigationRequest> pendingRequest_;
};

}  // namespace tolvanic

template <>
struct std::hash<tolvanic::NewMailRoute> {
  std::size_t operator()(const tolvanic::NewMailRoute& route) const noexcept {
    return std::hash<tolvanic::MessageKey>()(route.key);
  }
};
