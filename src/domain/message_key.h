#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "common/json.h"
#include "domain/mailbox_key.h"
#include "domain/message_key_error.h"

namespace tolvanic {

// The identity of one cached message: its mailbox, the mailbox's UIDVALIDITY and its UID.
class MessageKey {
 public:
  MessageKey() = default;
  // Throws MessageKeyError::invalidUIDValidity(0) when uidValidity is 0.
  MessageKey(MailboxKey mailbox, std::uint32_t uidValidity, std::uint32_t uid);
  // A key without UIDVALIDITY (stored as 0); never fails.
  MessageKey(MailboxKey mailbox, std::uint32_t uid);

  // A key as stored (older records and rows hold UIDVALIDITY 0); nothing is checked.
  static MessageKey fromStored(MailboxKey mailbox, std::uint32_t uidValidity, std::uint32_t uid);

  const MailboxKey& mailbox() const { return mailbox_; }
  std::uint32_t uidValidity() const { return uidValidity_; }
  std::uint32_t uid() const { return uid_; }

  // MailboxKey::id() + "|" + uidValidity + "|" + uid, in decimal.
  std::string id() const;

  friend bool operator==(const MessageKey& a, const MessageKey& b) = default;

 private:
  MailboxKey mailbox_;
  std::uint32_t uidValidity_ = 0;
  std::uint32_t uid_ = 0;
};

// "mailbox" and "uid" required; "uidValidity" absent or null reads as 0 (not validated) and
// is always written.
void to_json(Json& json, const MessageKey& key);
void from_json(const Json& json, MessageKey& key);

}  // namespace tolvanic

template <>
struct std::hash<tolvanic::MessageKey> {
  std::size_t operator()(const tolvanic::MessageKey& key) const;
};
