#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "domain/mailbox_role.h"
#include "domain/mailbox_role_source.h"
#include "mailengine/mailbox_discovery_result.h"

namespace tolvanic {

// Classifies a mailbox by role: special-use attributes first (RFC 6154), then well-known folder names in several
// languages, else custom. Pure and stateless.
class MailboxRoleResolver {
 public:
  struct Resolution {
    MailboxRole role = MailboxRole::custom;
    MailboxRoleSource roleSource = MailboxRoleSource::none;
    friend bool operator==(const Resolution&, const Resolution&) = default;
  };

  // A mailbox's raw path with its resolution, as canonicalPath() reads them.
  struct Resolved {
    std::string path;
    Resolution resolution;
  };

  // Attribute texts (lower case) and their roles, in precedence order.
  static const std::vector<std::pair<std::string_view, MailboxRole>>& specialUseRoleTable();
  // Roles with their lower-case folder names, in precedence order.
  static const std::vector<std::pair<MailboxRole, std::vector<std::string>>>& roleNameTable();

  Resolution resolve(std::string_view name, const std::vector<std::string>& rawAttributes) const;
  Resolution resolve(const RawDiscoveredMailbox& mailbox) const { return resolve(mailbox.name, mailbox.rawAttributes); }
  // The name rule alone: a role with source nameFallback, or nothing.
  std::optional<Resolution> resolveByName(std::string_view name) const;

  // The raw path of the role's canonical mailbox among `mailboxes` (listing order): special use beats a name
  // match, and among equals the smallest path wins.
  std::optional<std::string> canonicalPath(MailboxRole role, const std::vector<Resolved>& mailboxes) const;
};

}  // namespace tolvanic
