#pragma once
// Accounts and proxy profiles as coordinator tests build them.

#include <optional>
#include <string>

#include "domain/mail_account.h"
#include "domain/proxy_profile.h"

namespace tolvanic {

/// A password account on example.org servers, bound as given.
MailAccount makeAccount(std::string address, std::optional<AccountProxyBinding> binding = std::nullopt);
AccountProxyBinding bindingTo(const Uuid& profileID, std::optional<std::string> node);
ProxyProfile clashProfile(const Uuid& id, std::optional<std::string> activeNode);
ProxyProfile manualProfile(const Uuid& id, std::optional<std::string> activeNode);

/// One Clash profile's accounts in store order: a on node A, b on B, c without a node, d on B; e is bound to a
/// profile of its own and f is direct.
struct ProfileAccounts {
  Uuid profileID = Uuid::random();
  MailAccount a = makeAccount("a@example.org", bindingTo(profileID, "A"));
  MailAccount b = makeAccount("b@example.org", bindingTo(profileID, "B"));
  MailAccount c = makeAccount("c@example.org", bindingTo(profileID, std::nullopt));
  MailAccount d = makeAccount("d@example.org", bindingTo(profileID, "B"));
  MailAccount e = makeAccount("e@example.org", bindingTo(Uuid::random(), "B"));
  MailAccount f = makeAccount("f@example.org");
};

}  // namespace tolvanic
