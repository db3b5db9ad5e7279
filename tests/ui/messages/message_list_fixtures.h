/*
 * Builds the message list tests' data from a few plain values. item() turns an ItemSpec into the
 * aggregated item that a loaded list holds, taking the account id from accountUuid() and the time
 * from at(). mailAccount() uses the same accountUuid(), so an account and an item given the same
 * number belong together.
 */
#pragma once
// Small builders for message list tests: accounts, keys, items with threading headers, times in a zone.

#include <optional>
#include <string>
#include <vector>

#include "common/timestamp.h"
#include "common/uuid.h"
#include "domain/mail_account.h"
#include "domain/message_query.h"

namespace tolvanic::testing_messages {

// The same number gives the same id: 1 sets byte 2 to 29 and byte 15 to 1. Byte 2 wraps past 255,
// so byte 15 is what keeps the numbers 1 to 255 apart.
inline Uuid accountUuid(int number) {
  Uuid::Bytes bytes{};
  bytes[2] = static_cast<std::uint8_t>(number * 29);
  bytes[15] = static_cast<std::uint8_t>(number);
  return Uuid(bytes);
}

inline MailAccount mailAccount(int number, std::string address) {
  MailAccount account;
  account.id = accountUuid(number);
  account.emailAddress = std::move(address);
  return account;
}

inline Timestamp at(const char* internetDateTime) { return *Timestamp::fromInternetDateTime(internetDateTime); }

// Designated initialisers have to name the fields in this order; those left out keep their
// defaults.
struct ItemSpec {
  std::uint32_t uid = 1;
  const char* received = "2026-03-10T09:05:00Z";
  std::string subject = "Subject";
  std::optional<std::string> senderName = std::string("Ada");
  std::string senderAddress = "ada@example.org";
  bool isRead = true;
  bool isStarred = false;
  bool hasAttachments = false;
  std::optional<std::string> recipients;
  std::optional<std::string> messageID;
  std::optional<std::string> inReplyTo;
  int account = 1;
  std::optional<std::string> presentedName = std::string("Work");
  std::string mailbox = "INBOX";
};

inline AggregatedMessageItem item(const ItemSpec& spec) {
  MessageSummary summary;
  summary.key =
      MessageKey(MailboxKey(accountUuid(spec.account), MailboxNamespaceKind::personal, spec.mailbox), 7, spec.uid);
  summary.subject = spec.subject;
  summary.senderDisplayName = spec.senderName;
  summary.senderAddress = spec.senderAddress;
  summary.receivedAt = at(spec.received);
  summary.snippet = "Snippet of " + spec.subject;
  summary.isRead = spec.isRead;
  summary.isStarred = spec.isStarred;
  summary.hasAttachments = spec.hasAttachments;
  summary.recipientSummary = spec.recipients;
  summary.messageID = spec.messageID;
  summary.inReplyTo = spec.inReplyTo;
  // A reply's references hold just its direct parent, enough to thread two messages.
  if (spec.inReplyTo) summary.references = {*spec.inReplyTo};
  return AggregatedMessageItem(summary, accountUuid(spec.account), spec.presentedName, "work@example.org");
}

}  // namespace tolvanic::testing_messages
