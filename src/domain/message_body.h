#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/json.h"
#include "common/uuid.h"
#include "domain/message_key.h"

namespace tolvanic {

// The body of one message as cached after a full fetch.
struct MessageBody {
  MessageKey key;
  std::optional<std::string> htmlBody;
  std::optional<std::string> textBody;

  MessageBody() = default;
  MessageBody(MessageKey key, std::optional<std::string> htmlBody, std::optional<std::string> textBody);
  // The older path-keyed form: personal namespace, the inbox rule on the path, UIDVALIDITY 0.
  MessageBody(Uuid accountID, std::string mailboxPath, std::uint32_t uid, std::optional<std::string> htmlBody,
              std::optional<std::string> textBody);

  friend bool operator==(const MessageBody& a, const MessageBody& b);
};

// Written with "key"; read through "key" when present, otherwise from the older
// "accountID", "mailboxPath" and "uid" (all required).
void to_json(Json& json, const MessageBody& body);
void from_json(const Json& json, MessageBody& body);

}  // namespace tolvanic
