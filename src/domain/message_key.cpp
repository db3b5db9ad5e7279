/*
 * Builds message keys, turns them into id strings and JSON, and hashes them. The three-argument
 * constructor rejects a UIDVALIDITY of 0, while fromStored accepts it, and reading JSON takes the
 * second path so that older records still load.
 */
#include "domain/message_key.h"

#include "common/hash.h"

namespace tolvanic {

MessageKey::MessageKey(MailboxKey mailbox, std::uint32_t uidValidity, std::uint32_t uid)
    : mailbox_(std::move(mailbox)), uidValidity_(uidValidity), uid_(uid) {
  if (uidValidity == 0) throw MessageKeyError::invalidUIDValidity(uidValidity);
}

MessageKey::MessageKey(MailboxKey mailbox, std::uint32_t uid) : mailbox_(std::move(mailbox)), uid_(uid) {}

MessageKey MessageKey::fromStored(MailboxKey mailbox, std::uint32_t uidValidity, std::uint32_t uid) {
  // Starts from the constructor that has no zero check and then sets the field directly, which is
  // how a stored 0 gets through.
  MessageKey key(std::move(mailbox), uid);
  key.uidValidity_ = uidValidity;
  return key;
}

// With a mailbox id of M, UIDVALIDITY 7 and UID 42, the result is M|7|42.
std::string MessageKey::id() const {
  return mailbox_.id() + '|' + std::to_string(uidValidity_) + '|' + std::to_string(uid_);
}

void to_json(Json& json, const MessageKey& key) {
  json = Json::object();
  json::put(json, "mailbox", key.mailbox());
  json::put(json, "uidValidity", key.uidValidity());
  json::put(json, "uid", key.uid());
}

void from_json(const Json& json, MessageKey& key) {
  auto mailbox = json::required<MailboxKey>(json, "mailbox");
  auto uidValidity = json::optional<std::uint32_t>(json, "uidValidity").value_or(0);
  auto uid = json::required<std::uint32_t>(json, "uid");
  key = MessageKey::fromStored(std::move(mailbox), uidValidity, uid);
}

}  // namespace tolvanic

std::size_t std::hash<tolvanic::MessageKey>::operator()(const tolvanic::MessageKey& key) const {
  // Covers the same three parts that equality compares; a new field in the key belongs in both.
  std::size_t seed = std::hash<tolvanic::MailboxKey>{}(key.mailbox());
  tolvanic::hashCombine(seed, key.uidValidity());
  tolvanic::hashCombine(seed, key.uid());
  return seed;
}
