#pragma once

#include <optional>
#include <string>
#include <variant>

#include "common/uuid.h"
#include "domain/mail_authentication.h"
#include "domain/mail_connection_security.h"

namespace tolvanic {

// Where a drafted account reaches the network: a node of a proxy profile, or directly.
struct AccountProxyDraftSource {
  struct ProxyProfileReference {
    Uuid profileID;
    std::optional<std::string> selectedNodeName;
    friend bool operator==(const ProxyProfileReference&, const ProxyProfileReference&) = default;
  };
  struct Direct {
    friend bool operator==(const Direct&, const Direct&) = default;
  };
  std::variant<ProxyProfileReference, Direct> value = Direct{};

  static AccountProxyDraftSource proxyProfileReference(Uuid profileID, std::optional<std::string> selectedNodeName) {
    return {ProxyProfileReference{profileID, std::move(selectedNodeName)}};
  }
  static AccountProxyDraftSource direct() { return {Direct{}}; }
  friend bool operator==(const AccountProxyDraftSource&, const AccountProxyDraftSource&) = default;
};

// What the account editor hands over to save an account. `password` holds the serialised OAuth credential for an
// OAuth account; `isExistingAccount` is absent when the editor does not know.
struct AccountDraft {
  Uuid accountID;
  std::string emailAddress;
  std::string password;
  MailAuthentication authentication;
  std::string imapHost;
  int imapPort = 0;
  MailConnectionSecurity incomingSecurity = MailConnectionSecurity::implicitTLS;
  std::string smtpHost;
  int smtpPort = 0;
  MailConnectionSecurity outgoingSecurity = MailConnectionSecurity::implicitTLS;
  AccountProxyDraftSource proxySource;
  std::optional<bool> isExistingAccount;
};

}  // namespace tolvanic
