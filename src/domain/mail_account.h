#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/uuid.h"
#include "domain/account_proxy_binding.h"
#include "domain/mail_authentication.h"
#include "domain/mail_server_config.h"

namespace tolvanic {

// One mail account. It holds no secret: the keychain keeps it under credentialReference.
struct MailAccount {
  Uuid id;
  std::optional<std::string> displayName;
  std::string emailAddress;
  std::string credentialReference;
  MailAuthentication authentication;
  MailServerConfig incoming;
  MailServerConfig outgoing;
  std::optional<AccountProxyBinding> proxyBinding;

  // displayName when present and not empty (untrimmed), otherwise emailAddress.
  std::string presentedName() const;
  // "Direct" without a binding; otherwise the transport summary, plus " • " and the selected
  // node name whenever one is present (even empty).
  std::string connectionSummary() const;

  friend bool operator==(const MailAccount& a, const MailAccount& b);
};

// An account address as accounts are stored, sorted and searched: white-space-and-newline
// characters trimmed at both ends, then the full Unicode lower-case mapping.
std::string normalizedAccountAddress(std::string_view address);

// Reading: "id", "emailAddress", "incoming", "outgoing" required; a missing or null
// "credentialReference" gives "", "authentication" gives password; "displayName" and
// "proxyBinding" are left out when absent.
void to_json(Json& json, const MailAccount& account);
void from_json(const Json& json, MailAccount& account);

}  // namespace tolvanic
