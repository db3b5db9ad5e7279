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

}  // namespace tolvanic
