/*
 * Compares outbox messages and carries them to and from JSON. Writer and reader share the same
 * entry names, and optional headers may be missing, so a message without them survives the round
 * trip.
 */
#include "domain/outgoing_message.h"

#include "common/text.h"

namespace tolvanic {

bool operator==(const OutgoingMessage& a, const OutgoingMessage& b) {
  // Address and reference lists are compared as lists through textListEquals, the other texts
  // through the matching single-value helpers.
  return textEquals(a.subject, b.subject) && textEquals(a.textBody, b.textBody) &&
         textEquals(a.fromAddress, b.fromAddress) && textListEquals(a.toAddresses, b.toAddresses) &&
         optionalTextEquals(a.messageIDHeader, b.messageIDHeader) &&
         optionalTextEquals(a.inReplyToHeader, b.inReplyToHeader) &&
         textListEquals(a.referencesHeaders, b.referencesHeaders);
}

void to_json(Json& json, const OutgoingMessage& message) {
  json = Json::object();
  json::put(json, "subject", message.subject);
  json::put(json, "textBody", message.textBody);
  json::put(json, "fromAddress", message.fromAddress);
  json::put(json, "toAddresses", message.toAddresses);
  json::putOptional(json, "messageIDHeader", message.messageIDHeader);
  json::putOptional(json, "inReplyToHeader", message.inReplyToHeader);
  json::putUnlessEmpty(json, "referencesHeaders", message.referencesHeaders);
}

void from_json(const Json& json, OutgoingMessage& message) {
  // Fields are filled by position in declaration order. The assignment comes after all reads, so
  // one that throws leaves the target message unchanged.
  message = OutgoingMessage{
      json::required<std::string>(json, "subject"),
      json::required<std::string>(json, "textBody"),
      json::required<std::string>(json, "fromAddress"),
      json::required<std::vector<std::string>>(json, "toAddresses"),
      json::optional<std::string>(json, "messageIDHeader"),
      json::optional<std::string>(json, "inReplyToHeader"),
      json::optional<std::vector<std::string>>(json, "referencesHeaders").value_or(std::vector<std::string>{}),
  };
}

}  // namespace tolvanic
