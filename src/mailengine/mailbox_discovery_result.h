#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/timestamp.h"
#include "common/uuid.h"
#include "domain/mailbox_descriptor.h"
#include "domain/mailbox_discovery_scope.h"

namespace tolvanic {

// One mailbox as the server listed it.
struct RawDiscoveredMailbox {
  std::string name;                               // the raw path, exactly as listed
  std::optional<std::string> hierarchyDelimiter;  // as reported for it
  std::vector<std::string> rawAttributes;         // e.g. "\Sent", "\Noselect", in the server's letter case

  friend bool operator==(const RawDiscoveredMailbox&, const RawDiscoveredMailbox&) = default;
};

struct MailboxStatusCounts {
  std::optional<std::int64_t> messageCount;
  std::optional<std::int64_t> unreadCount;

  friend bool operator==(const MailboxStatusCounts&, const MailboxStatusCounts&) = default;
};

// What went wrong, short of failing, while discovering an account's mailboxes.
struct MailboxDiscoveryWarning {
  struct NamespaceQueryFailed {
    std::string reason;
    friend bool operator==(const NamespaceQueryFailed&, const NamespaceQueryFailed&) = default;
  };
  struct SpecialUseEnhancementFailed {
    std::string reason;
    friend bool operator==(const SpecialUseEnhancementFailed&, const SpecialUseEnhancementFailed&) = default;
  };
  struct StatusFailed {
    std::string mailbox;
    std::string reason;
    friend bool operator==(const StatusFailed&, const StatusFailed&) = default;
  };
  struct InboxMissingFromBaseListing {
    friend bool operator==(const InboxMissingFromBaseListing&, const InboxMissingFromBaseListing&) = default;
  };

  std::variant<NamespaceQueryFailed, SpecialUseEnhancementFailed, StatusFailed, InboxMissingFromBaseListing> value;

  friend bool operator==(const MailboxDiscoveryWarning&, const MailboxDiscoveryWarning&) = default;
};

// One discovery of an account's personal mailboxes.
struct MailboxDiscoveryResult {
  Uuid accountID;
  MailboxDiscoveryScope scope = MailboxDiscoveryScope::personalOnly;
  std::vector<MailboxDescriptor> mailboxes;  // in listing order
  bool isCompleteBaseList = false;
  bool isNamespaceInferred = false;
  std::vector<std::string> capabilities;  // sorted ascending
  std::vector<MailboxDiscoveryWarning> warnings;
  Timestamp refreshedAt;

  friend bool operator==(const MailboxDiscoveryResult&, const MailboxDiscoveryResult&) = default;
};

}  // namespace tolvanic
