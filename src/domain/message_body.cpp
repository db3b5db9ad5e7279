/*
 * Builds message bodies from a complete key or from loose account, path and UID parts, compares
 * them, and converts them to and from JSON. Both input shapes end in the same key field, so a
 * record read in the older shape is written back with a key.
 */
#include "domain/message_body.h"

#include "common/text.h"

namespace tolvanic {

MessageBody::MessageBody(MessageKey key, std::optional<std::string> htmlBody, std::optional<std::string> textBody)
    : key(std::move(key)), htmlBody(std::move(htmlBody)), textBody(std::move(textBody)) {}

// Uses the two-argument MessageKey constructor, because the three-argument one throws on a
// UIDVALIDITY of 0.
MessageBody::MessageBody(Uuid accountID, std::string mailboxPath, std::uint32_t uid,
                         std::optional<std::string> htmlBody, std::optional<std::string> textBody)
    : key(MailboxKey(accountID, MailboxNamespaceKind::personal, std::move(mailboxPath)), uid),
      htmlBody(std::move(htmlBody)),
      textBody(std::move(textBody)) {}

bool operator==(const MessageBody& a, const MessageBody& b) {
  return a.key == b.key && optionalTextEquals(a.htmlBody, b.htmlBody) && optionalTextEquals(a.textBody, b.textBody);
}

void to_json(Json& json, const MessageBody& body) {
  json = Json::object();
  json::put(json, "key", body.key);
  json::putOptional(json, "htmlBody", body.htmlBody);
  json::putOptional(json, "textBody", body.textBody);
}

void from_json(const Json& json, MessageBody& body) {
  json::requireObject(json);
  auto htmlBody = json::optional<std::string>(json, "htmlBody");
  auto textBody = json::optional<std::string>(json, "textBody");
  // A record holding both shapes is read by its key, and the older fields are ignored.
  if (json::containsKey(json, "key")) {
    body = MessageBody(json::required<MessageKey>(json, "key"), std::move(htmlBody), std::move(textBody));
    // Both texts have been moved from by now, and going on would demand the older fields.
    return;
  }
  body = MessageBody(json::required<Uuid>(json, "accountID"), json::required<std::string>(json, "mailboxPath"),
                     json::required<std::uint32_t>(json, "uid"), std::move(htmlBody), std::move(textBody));
}

}  // namespace tolvanic
