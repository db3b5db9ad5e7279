#pragma once
// The windows' Microsoft sign-in over the mail engine's OAuth client: the face's sign-in code in, the engine's device
// authorization out, and back; the credential leaves as the JSON text the keychain keeps.

#include <memory>
#include <string>

#include <asio/awaitable.hpp>

#include "coordinator_faces/microsoft_sign_in.h"
#include "mailengine/microsoft_oauth_client.h"

namespace tolvanic {

class MicrosoftSignInService final : public MicrosoftSigningIn {
 public:
  explicit MicrosoftSignInService(std::shared_ptr<MicrosoftOAuthAuthorizing> client) : client_(std::move(client)) {}

  asio::awaitable<MicrosoftSignInCode> startSignIn(std::string clientID, std::string tenantID,
                                                   MicrosoftOAuthNetworkRoute route) override;
  asio::awaitable<MicrosoftSignInCredential> finishSignIn(MicrosoftSignInCode code, std::string clientID,
                                                          std::string tenantID, MicrosoftOAuthNetworkRoute route,
                                                          CancellationToken cancellation) override;

 private:
  std::shared_ptr<MicrosoftOAuthAuthorizing> client_;
};

}  // namespace tolvanic
