/*
 * Turns deep links into message routes and back, and holds the one pending navigation request for
 * the window. A link's query becomes a map of decoded values, which are then checked in turn; the
 * first missing or bad one ends the parse with nothing. url() writes the same five items, so its
 * output can be parsed back. The router stores at most one request, each under a fresh random id,
 * and its writes go through setPendingRequest, which signals only real changes. The receiver hands
 * the id back to consume, so a newer request that arrived meanwhile stays pending.
 */
#include "ui/mainwindow/new_mail_route.h"

#include <map>
#include <string>

#include "common/percent_encoding.h"
#include "domain/enum_text.h"
#include "domain/mailbox_namespace_kind.h"

namespace tolvanic {

namespace {

// One or more ASCII digits, optionally after a single "+"; "-" only before digits that are all "0". At most
// 4294967295.
std::optional<std::uint32_t> parseDecimal(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked after each digit, so the 64-bit value never passes 42949672959 and cannot wrap,
    // however long the text is: "4294967295" is accepted, "4294967296" fails on its last digit.
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  if (negative && value != 0) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

// The query's items that carry a value, percent-decoded, the first of each name.
std::map<std::string, std::string> queryValues(const QUrl& url) {
  std::map<std::string, std::string> values;
  // The query is split while still encoded, so a "%26" or "%3D" inside a value is not taken for a
  // separator; each item is decoded afterwards.
  const QByteArray query = url.query(QUrl::FullyEncoded).toUtf8();
  if (query.isEmpty()) return values;
  for (const QByteArray& item : query.split('&')) {
    // Only the first "=" separates: "a=b=c" gives the name "a" and the value "b=c". An item
    // without "=" is skipped and leaves its name free for a later item.
    const qsizetype equals = item.indexOf('=');
    if (equals < 0) continue;
    // fromPercentEncoding leaves "+" alone: a plus sign stays one.
    const std::string name = QByteArray::fromPercentEncoding(item.left(equals)).toStdString();
    const std::string value = QByteArray::fromPercentEncoding(item.mid(equals + 1)).toStdString();
    values.emplace(name, value);  // a later item of the same name does not replace the first
  }
  return values;
}

}  // namespace

std::optional<NewMailRoute> NewMailRoute::fromURL(const QUrl& url) {
  if (url.scheme().toLower().toStdString() != scheme) return std::nullopt;
  if (url.host().toLower().toStdString() != host) return std::nullopt;
  if (!url.isValid()) return std::nullopt;
  const auto values = queryValues(url);
  if (values.empty()) return std::nullopt;
  auto value = [&values](const char* name) -> std::optional<std::string> {
    const auto found = values.find(name);
    if (found == values.end()) return std::nullopt;
    return found->second;
  };
  const auto account = value("account");
  const auto accountID = account ? Uuid::parse(*account) : std::nullopt;
  if (!accountID) return std::nullopt;
  const auto namespaceText = value("namespace");
  const auto namespaceKind =
      namespaceText ? fromRawText<MailboxNamespaceKind>(*namespaceText) : std::optional<MailboxNamespaceKind>();
  if (!namespaceKind) return std::nullopt;
  const auto mailbox = value("mailbox");
  if (!mailbox || mailbox->empty()) return std::nullopt;
  const auto uidValidityText = value("uidValidity");
  const auto uidValidity = uidValidityText ? parseDecimal(*uidValidityText) : std::nullopt;
  if (!uidValidity) return std::nullopt;
  const auto uidText = value("uid");
  const auto uid = uidText ? parseDecimal(*uidText) : std::nullopt;
  if (!uid) return std::nullopt;
  if (*uidValidity == 0) return std::nullopt;
  return NewMailRoute(MessageKey(MailboxKey(*accountID, *namespaceKind, *mailbox), *uidValidity, *uid));
}

QUrl NewMailRoute::url() const {
  const MailboxKey& mailbox = key.mailbox();
  const std::string text = std::string(scheme) + "://" + std::string(host) + "?account=" + mailbox.accountID().text() +
                           "&namespace=" + std::string(rawText(mailbox.namespaceKind())) +
                           "&mailbox=" + percentEncode(mailbox.rawMailboxPath()) +
                           "&uidValidity=" + std::to_string(key.uidValidity()) + "&uid=" + std::to_string(key.uid());
  // The text is already encoded, so it goes in through fromEncoded: a mailbox path "A&B" stands in
  // it as "A%26B" and stays one value.
  return QUrl::fromEncoded(QByteArray::fromStdString(text), QUrl::StrictMode);
}

NewMailNavigationRouter::NewMailNavigationRouter(QObject* parent) : QObject(parent) {}

void NewMailNavigationRouter::enqueue(const NewMailRoute& route) {
  // Only the routes are compared, since the ids would always differ. The pending request keeps its
  // id, so a receiver already working on it can still consume it.
  if (pendingRequest_ && pendingRequest_->route == route) return;
  setPendingRequest(NewMailNavigationRequest{Uuid::random(), route});
}

bool NewMailNavigationRouter::enqueue(const QUrl& url) {
  const auto route = NewMailRoute::fromURL(url);
  if (!route) return false;
  enqueue(*route);
  return true;
}

void NewMailNavigationRouter::consume(const Uuid& id) {
  if (pendingRequest_ && pendingRequest_->id == id) setPendingRequest(std::nullopt);
}

void NewMailNavigationRouter::setPendingRequest(std::optional<NewMailNavigationRequest> request) {
  // The new value is stored before the signal goes out, so a slot that reads pendingRequest() sees
  // it.
  if (request == pendingRequest_) return;
  pendingRequest_ = std::move(request);
  emit pendingRequestChanged();
}

}  // namespace tolvanic
