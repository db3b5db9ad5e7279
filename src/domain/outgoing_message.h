#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/json.h"

namespace tolvanic {

// One message waiting in the outbox. Nothing is checked or changed on construction.
struct OutgoingMessage {
  std::string subject;
  std::string textBody;
  std::string fromAddress;
  std::vector<std::string> toAddresses;
  std::optional<std::string> messageIDHeader;
  std::optional<std::string> inReplyToHeader;
  std::vector<std::string> referencesHeaders;

  friend bool operator==(const OutgoingMessage& a, const OutgoingMessage& b);
};

// "toAddresses" is always written (also []) and required; "referencesHeaders" is left out when
// empty and reads as empty when missing or null.
void to_json(Json& json, const OutgoingMessage& message);
void from_json(const Json& json, OutgoingMessage& message);

}  // namespace tolvanic
