#pragma once

#include <chrono>
#include <string>

#include <asio/awaitable.hpp>

#include "async/cancellation.h"
#include "common/timestamp.h"
#include "domain/microsoft_oauth_network_route.h"

namespace tolvanic {

// A device-code sign-in under way: the code the person enters on the verification page, and what the poll needs
// (handed back unchanged).
struct MicrosoftSignInCode {
  std::string userCode;
  std::string verificationURL;  // an absolute URL
  std::string deviceCode;
  Timestamp expiresAt;
  std::chrono::seconds pollingInterval{5};

  friend bool operator==(const MicrosoftSignInCode&, const MicrosoftSignInCode&) = default;
};

// What a finished sign-in yields: the account's tokens, serialised as the account draft carries them (its
// password). A secret: never shown, never logged.
struct MicrosoftSignInCredential {
  std::string serialized;

  friend bool operator==(const MicrosoftSignInCredential&, const MicrosoftSignInCredential&) = default;
};

// The account editor's Microsoft sign-in (the device authorization grant): start, then wait until the person has
// approved or declined it. Failures reach the caller as they are; their what() is the text shown.
class MicrosoftSigningIn {
 public:
  virtual ~MicrosoftSigningIn() = default;
  virtual asio::awaitable<MicrosoftSignInCode> startSignIn(std::string clientID, std::string tenantID,
                                                           MicrosoftOAuthNetworkRoute route) = 0;
  /// Abandoned by cancelling `cancellation` (CancellationError).
  virtual asio::awaitable<MicrosoftSignInCredential> finishSignIn(MicrosoftSignInCode code, std::string clientID,
                                                                  std::string tenantID,
                                                                  MicrosoftOAuthNetworkRoute route,
                                                                  CancellationToken cancellation) = 0;
};

}  // namespace tolvanic
