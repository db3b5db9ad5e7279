/*
 * Abstract interface for token renewal, so that callers depend on no particular implementation.
 */
#pragma once

#include <string>

#include <asio/awaitable.hpp>

#include "mailengine/microsoft_oauth_credential.h"

namespace tolvanic {

// Renews a credential with the refresh-token grant.
class MicrosoftOAuthTokenRefreshing {
 public:
  virtual ~MicrosoftOAuthTokenRefreshing() = default;
  // The credential goes in by value: the caller's copy stays unchanged and the renewed one is the
  // result.
  virtual asio::awaitable<MicrosoftOAuthCredential> refreshCredential(MicrosoftOAuthCredential credential,
                                                                      std::string clientID, std::string tenantID) = 0;
};

}  // namespace tolvanic
