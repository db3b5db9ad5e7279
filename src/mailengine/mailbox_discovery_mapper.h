#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/timestamp.h"
#include "common/uuid.h"
#include "mailengine/mailbox_discovery_result.h"
#include "mailengine/mailbox_role_resolver.h"

namespace tolvanic {

// Turns what a discovery listed into the account's mailbox descriptors: key, display name and parent, role and
// whether the mailbox is canonical for it, selectability, counts with their source. Pure: no I/O, no clock.
class MailboxDiscoveryMapper {
 public:
  explicit MailboxDiscoveryMapper(MailboxRoleResolver roleResolver = MailboxRoleResolver())
      : roleResolver_(roleResolver) {}

  struct Input {
    Uuid accountID;
    std::vector<RawDiscoveredMailbox> mailboxes;
    bool isCompleteBaseList = false;
    bool isNamespaceInferred = false;
    std::vector<std::string> capabilities;
    std::vector<MailboxDiscoveryWarning> warnings;
    std::map<std::string, MailboxStatusCounts> statusCountsByName;
    std::optional<Timestamp> statusRefreshedAt;
    Timestamp refreshedAt;
  };

  MailboxDiscoveryResult map(const Input& input) const;

  // The display name and parent path of a raw mailbox name: split at its delimiter, or else at "/" or "." when the
  // name holds one.
  static std::pair<std::string, std::optional<std::string>> displayNameAndParentPath(
      const std::string& name, const std::optional<std::string>& delimiter);

  const MailboxRoleResolver& roleResolver() const { return roleResolver_; }

 private:
  MailboxRoleResolver roleResolver_;
};

}  // namespace tolvanic
