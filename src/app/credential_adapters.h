#pragma once

#include <memory>
#include <optional>
#include <string>

#include "mailengine/credential_loading.h"
#include "mailengine/microsoft_oauth_access_token_service.h"
#include "proxy/proxy_runtime_manager.h"
#include "store/credential_saving.h"

// The small functions through which services that must not know the credential store read from it.
namespace tolvanic {

// Reads mail-account secrets for the mail engine; every failure of the store, a missing item included, reaches the
// caller unchanged.
class LiveCredentialLoader final : public CredentialLoading {
 public:
  explicit LiveCredentialLoader(std::shared_ptr<CredentialSaving> store) : store_(std::move(store)) {}
  asio::awaitable<std::string> loadCredential(std::string credentialReference) override;

 private:
  std::shared_ptr<CredentialSaving> store_;
};

// Turns a manual node's password reference into its password. Only a credential-store reference ("proxy-profile:"
// and an id) is ever looked up; any other text is treated as no password, never as the password itself, so a
// secret can never be taken from the database. The store is held weakly: once it is gone there is no password.
ProxyCredentialResolver makeProxyCredentialResolver(std::weak_ptr<CredentialSaving> store);

// The token service's reader and writer of Microsoft sign-in credentials (their JSON text). Both hold the store
// weakly: once it is gone, reading and writing fail with KeychainStatusError::notAvailable.
MicrosoftOAuthAccessTokenService::LoadCredential makeOAuthCredentialLoader(std::weak_ptr<CredentialSaving> store);
MicrosoftOAuthAccessTokenService::SaveCredential makeOAuthCredentialSaver(std::weak_ptr<CredentialSaving> store);

}  // namespace tolvanic
