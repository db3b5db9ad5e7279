/*
 * Builds message summaries, compares and hashes them, and carries them to and from JSON. Reading
 * accepts two shapes of key: records with a "key" are decoded directly, older ones pass through
 * the same key builder that legacyInit uses, so both routes give equal keys for the same path and
 * uid. Equality and hashing walk the same fields with matching text helpers. A field added to the
 * struct therefore has to be added to the writer, the reader, the comparison and the hash
 * together.
 */
#include "domain/message_summary.h"

#include "common/hash.h"
#include "common/text.h"

namespace tolvanic {

// Uuid() stands in for the account, which these records do not carry. Two of them with the same
// path and uid therefore get the same key, whichever account they came from.
MessageKey MessageSummary::legacyKey(std::string mailboxPath, std::uint32_t uid) {
  return MessageKey(MailboxKey(Uuid(), MailboxNamespaceKind::personal, std::move(mailboxPath)), uid);
}

MessageSummary MessageSummary::legacyInit(std::string mailboxPath, std::uint32_t uid, std::string subject,
                                          std::optional<std::string> senderDisplayName, std::string senderAddress,
                                          Timestamp receivedAt, std::string snippet, bool isRead, bool isStarred,
                                          bool hasAttachments, std::optional<std::string> recipientSummary,
                                          std::vector<std::string> replyAllRecipients,
                                          std::optional<std::string> messageID, std::optional<std::string> inReplyTo,
                                          std::vector<std::string> references) {
  // The values are matched to fields by position, so this order must follow the struct's
  // declaration. Swapping isRead and isStarred, for instance, would still compile.
  return MessageSummary{legacyKey(std::move(mailboxPath), uid),
                        std::move(subject),
                        std::move(senderDisplayName),
                        std::move(senderAddress),
                        receivedAt,
                        std::move(snippet),
                        isRead,
                        isStarred,
                        hasAttachments,
                        std::move(recipientSummary),
                        std::move(replyAllRecipients),
                        std::move(messageID),
                        std::move(inReplyTo),
                        std::move(references)};
}

// Texts are compared through the textEquals helpers, not with std::string's own ==. The hash uses
// the textHash counterparts, and both sides must change together.
bool operator==(const MessageSummary& a, const MessageSummary& b) {
  return a.key == b.key && textEquals(a.subject, b.subject) &&
         optionalTextEquals(a.senderDisplayName, b.senderDisplayName) && textEquals(a.senderAddress, b.senderAddress) &&
         a.receivedAt == b.receivedAt && textEquals(a.snippet, b.snippet) && a.isRead == b.isRead &&
         a.isStarred == b.isStarred && a.hasAttachments == b.hasAttachments &&
         optionalTextEquals(a.recipientSummary, b.recipientSummary) &&
         textListEquals(a.replyAllRecipients, b.replyAllRecipients) && optionalTextEquals(a.messageID, b.messageID) &&
         optionalTextEquals(a.inReplyTo, b.inReplyTo) && textListEquals(a.references, b.references);
}

void to_json(Json& json, const MessageSummary& summary) {
  json = Json::object();
  json::put(json, "key", summary.key);
  json::put(json, "subject", summary.subject);
  json::putOptional(json, "senderDisplayName", summary.senderDisplayName);
  json::put(json, "senderAddress", summary.senderAddress);
  json::put(json, "receivedAt", summary.receivedAt);
  json::put(json, "snippet", summary.snippet);
  json::put(json, "isRead", summary.isRead);
  json::put(json, "isStarred", summary.isStarred);
  json::put(json, "hasAttachments", summary.hasAttachments);
  json::putOptional(json, "recipientSummary", summary.recipientSummary);
  // An empty list leaves no trace in the output; optionalList turns the missing entry back into an
  // empty list on reading, so the round trip holds.
  json::putUnlessEmpty(json, "replyAllRecipients", summary.replyAllRecipients);
  json::putOptional(json, "messageID", summary.messageID);
  json::putOptional(json, "inReplyTo", summary.inReplyTo);
  json::putUnlessEmpty(json, "references", summary.references);
}

namespace {

MessageKey readKey(const Json& json) {
  // The test is for presence, not for a usable value: {"key": null, "mailboxPath": "INBOX", "uid":
  // 7} is read through "key" and never falls back to the path and uid.
  if (json::containsKey(json, "key")) return json::required<MessageKey>(json, "key");
  auto mailboxPath = json::required<std::string>(json, "mailboxPath");
  auto uid = json::required<std::uint32_t>(json, "uid");
  return MessageSummary::legacyKey(std::move(mailboxPath), uid);
}

std::vector<std::string> optionalList(const Json& json, std::string_view key) {
  return json::optional<std::vector<std::string>>(json, key).value_or(std::vector<std::string>{});
}

}  // namespace

void from_json(const Json& json, MessageSummary& summary) {
  // The whole temporary is built before the assignment, so a read that throws leaves the caller's
  // summary as it was. Entries follow the struct's field order.
  summary = MessageSummary{
      readKey(json),
      json::required<std::string>(json, "subject"),
      json::optional<std::string>(json, "senderDisplayName"),
      json::required<std::string>(json, "senderAddress"),
      json::required<Timestamp>(json, "receivedAt"),
      json::required<std::string>(json, "snippet"),
      json::required<bool>(json, "isRead"),
      json::required<bool>(json, "isStarred"),
      json::required<bool>(json, "hasAttachments"),
      json::optional<std::string>(json, "recipientSummary"),
      optionalList(json, "replyAllRecipients"),
      json::optional<std::string>(json, "messageID"),
      json::optional<std::string>(json, "inReplyTo"),
      optionalList(json, "references"),
  };
}

}  // namespace tolvanic

// Folds the fields into the seed in a fixed order. Summaries that compare equal must hash equal,
// so a field may be hashed only in a way that agrees with operator==.
std::size_t std::hash<tolvanic::MessageSummary>::operator()(const tolvanic::MessageSummary& s) const {
  using namespace tolvanic;
  std::size_t seed = std::hash<MessageKey>{}(s.key);
  hashCombine(seed, textHash(s.subject));
  hashCombine(seed, optionalTextHash(s.senderDisplayName));
  hashCombine(seed, textHash(s.senderAddress));
  hashCombineValue(seed, s.receivedAt);
  hashCombine(seed, textHash(s.snippet));
  hashCombine(seed, s.isRead);
  hashCombine(seed, s.isStarred);
  hashCombine(seed, s.hasAttachments);
  hashCombine(seed, optionalTextHash(s.recipientSummary));
  hashCombine(seed, textListHash(s.replyAllRecipients));
  hashCombine(seed, optionalTextHash(s.messageID));
  hashCombine(seed, optionalTextHash(s.inReplyTo));
  hashCombine(seed, textListHash(s.references));
  return seed;
}
