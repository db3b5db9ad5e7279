#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/timestamp.h"
#include "domain/mailbox_count_source.h"
#include "domain/mailbox_key.h"
#include "domain/mailbox_role.h"
#include "domain/mailbox_role_source.h"

namespace tolvanic {

// One entry of an account's mailbox catalogue. Nothing is checked or changed on construction.
struct MailboxDescriptor {
  MailboxKey key;
  std::string displayName;
  MailboxRole role = MailboxRole::custom;
  MailboxRoleSource roleSource = MailboxRoleSource::none;
  std::vector<std::string> rawAttributes;
  std::optional<std::string> hierarchyDelimiter;
  std::optional<std::string> parentPath;
  bool isSelectable = false;
  bool isCanonicalForRole = false;
  std::optional<std::int64_t> messageCount;
  std::optional<std::int64_t> unreadCount;
  MailboxCountSource countSource = MailboxCountSource::unknown;
  std::optional<Timestamp> lastDiscoveredAt;
  std::optional<Timestamp> lastStatusAt;
  bool isStale = false;

  friend bool operator==(const MailboxDescriptor& a, const MailboxDescriptor& b);
};

// The six optional fields are left out when absent and read as absent when missing or null;
// the other nine are written always and required.
void to_json(Json& json, const MailboxDescriptor& descriptor);
void from_json(const Json& json, MailboxDescriptor& descriptor);

}  // namespace tolvanic

template <>
struct std::hash<tolvanic::MailboxDescriptor> {
  std::size_t operator()(const tolvanic::MailboxDescriptor& descriptor) const;
};
