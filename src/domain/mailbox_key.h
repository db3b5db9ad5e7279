#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "common/json.h"
#include "common/uuid.h"
#include "domain/mailbox_namespace_kind.h"

namespace tolvanic {

// The identity of one mailbox of one account. Every key stores an inbox spelled in any letter
// case as "INBOX"; any other path is kept byte for byte, as the server names it.
class MailboxKey {
 public:
  MailboxKey() = default;
  // Applies the inbox rule to the path.
  MailboxKey(Uuid accountID, MailboxNamespaceKind namespaceKind, std::string rawMailboxPath);

  const Uuid& accountID() const { return accountID_; }
  MailboxNamespaceKind namespaceKind() const { return namespaceKind_; }
  const std::string& rawMailboxPath() const { return rawMailboxPath_; }

  // "<ACCOUNT-UUID>|<namespace kind>|<path>".
  std::string id() const;

  // The path a key stores for `path`: "INBOX" when its full lower-case form is canonically
  // equivalent to "inbox", otherwise `path` unchanged.
  static std::string applyInboxRule(std::string path);

  // Same account, same namespace kind, canonically equivalent paths (letter case counts).
  friend bool operator==(const MailboxKey& a, const MailboxKey& b);

 private:
  Uuid accountID_;
  MailboxNamespaceKind namespaceKind_ = MailboxNamespaceKind::personal;
  std::string rawMailboxPath_;
};

void to_json(Json& json, const MailboxKey& key);
// Reads accountID, namespaceKind and rawMailboxPath (all required) and applies the inbox rule.
void from_json(const Json& json, MailboxKey& key);

}  // namespace tolvanic

template <>
struct std::hash<tolvanic::MailboxKey> {
  std::size_t operator()(const tolvanic::MailboxKey& key) const;
};
