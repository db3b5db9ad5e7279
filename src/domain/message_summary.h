#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/timestamp.h"
#include "domain/message_key.h"

namespace tolvanic {

// One message as a list shows it, and the unit the local cache stores.
struct MessageSummary {
  MessageKey key;
  std::string subject;
  std::optional<std::string> senderDisplayName;
  std::string senderAddress;
  Timestamp receivedAt;
  std::string snippet;
  bool isRead = false;
  bool isStarred = false;
  bool hasAttachments = false;
  std::optional<std::string> recipientSummary;
  std::vector<std::string> replyAllRecipients;
  std::optional<std::string> messageID;
  std::optional<std::string> inReplyTo;
  std::vector<std::string> references;

  // A summary of the older path-keyed kind that has no account: the key gets the all-zero
  // account id, the personal namespace, the inbox rule on the path and UIDVALIDITY 0.
  static MessageSummary legacyInit(std::string mailboxPath, std::uint32_t uid, std::string subject,
                                   std::optional<std::string> senderDisplayName, std::string senderAddress,
                                   Timestamp receivedAt, std::string snippet, bool isRead, bool isStarred,
                                   bool hasAttachments, std::optional<std::string> recipientSummary,
                                   std::vector<std::string> replyAllRecipients, std::optional<std::string> messageID,
                                   std::optional<std::string> inReplyTo, std::vector<std::string> references);

  // The key a path-keyed record gets (see legacyInit).
  static MessageKey legacyKey(std::string mailboxPath, std::uint32_t uid);

  MailboxNamespaceKind namespaceKind() const { return key.mailbox().namespaceKind(); }
  // The summary's identity: the id of its key.
  std::string id() const { return key.id(); }

  friend bool operator==(const MessageSummary& a, const MessageSummary& b);
};

// Written: absent optionals and empty replyAllRecipients/references are left out; the older
// "mailboxPath"/"uid" keys are never written. Read: through "key" when that key is present
// (even null), otherwise the older form with "mailboxPath" and "uid".
void to_json(Json& json, const MessageSummary& summary);
void from_json(const Json& json, MessageSummary& summary);

}  // namespace tolvanic

template <>
struct std::hash<tolvanic::MessageSummary> {
  std::size_t operator()(const tolvanic::MessageSummary& summary) const;
};
