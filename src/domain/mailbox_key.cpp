/*
 * Builds, compares, hashes and serialises mailbox keys. A path given to the constructor or read
 * from JSON passes through applyInboxRule, so the comparison and the hash need no special case for
 * the inbox.
 */
#include "domain/mailbox_key.h"

#include "common/hash.h"
#include "common/text.h"

namespace tolvanic {

MailboxKey::MailboxKey(Uuid accountID, MailboxNamespaceKind namespaceKind, std::string rawMailboxPath)
    : accountID_(accountID),
      namespaceKind_(namespaceKind),
      rawMailboxPath_(applyInboxRule(std::move(rawMailboxPath))) {}

std::string MailboxKey::applyInboxRule(std::string path) {
  // The whole path is compared: "inbox" and "InBox" both become "INBOX", while "INBOX/Work" is
  // returned as given.
  if (textEquals(fullLower(path), "inbox")) return "INBOX";
  return path;
}

std::string MailboxKey::id() const {
  std::string text = accountID_.text();
  text += '|';
  text += rawText(namespaceKind_);
  text += '|';
  // The path comes last and is not escaped, so it may itself contain '|'; the first two separators
  // are the ones that divide the parts.
  text += rawMailboxPath_;
  return text;
}

bool operator==(const MailboxKey& a, const MailboxKey& b) {
  return a.accountID_ == b.accountID_ && a.namespaceKind_ == b.namespaceKind_ &&
         textEquals(a.rawMailboxPath_, b.rawMailboxPath_);
}

void to_json(Json& json, const MailboxKey& key) {
  json = Json::object();
  json::put(json, "accountID", key.accountID());
  json::put(json, "namespaceKind", key.namespaceKind());
  json::put(json, "rawMailboxPath", key.rawMailboxPath());
}

void from_json(const Json& json, MailboxKey& key) {
  key = MailboxKey(json::required<Uuid>(json, "accountID"), json::required<MailboxNamespaceKind>(json, "namespaceKind"),
                   json::required<std::string>(json, "rawMailboxPath"));
}

}  // namespace tolvanic

// Covers the same three parts as operator==, with textHash as the counterpart of textEquals for
// the path.
std::size_t std::hash<tolvanic::MailboxKey>::operator()(const tolvanic::MailboxKey& key) const {
  std::size_t seed = std::hash<tolvanic::Uuid>{}(key.accountID());
  tolvanic::hashCombine(seed, static_cast<std::size_t>(key.namespaceKind()));
  tolvanic::hashCombine(seed, tolvanic::textHash(key.rawMailboxPath()));
  return seed;
}
