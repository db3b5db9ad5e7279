#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <variant>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "async/actor.h"
#include "async/task.h"
#include "common/timestamp.h"
#include "mailengine/microsoft_oauth_credential.h"
#include "mailengine/microsoft_oauth_token_refreshing.h"
#include "mailengine/oauth_access_token_providing.h"

namespace tolvanic {

// Hands out the access tokens of Microsoft accounts, read from the keychain on every call (so a credential the
// account editor just wrote is used at once) and refreshed when fewer than `refreshLeeway` seconds remain.
//
// Contract:
// - An actor. At most one refresh per credential reference runs at a time: callers that find the token stale
//   while a refresh for it runs wait for that refresh and share its result or error (one request, one save).
//   Refreshes of different references run side by side.
// - A refresh is a task of its own: a caller that stops waiting does not stop it. It refreshes, writes the new
//   credential's JSON text with saveCredential and removes its own entry when it ends, whatever the outcome; a
//   failed refresh leaves nothing behind, so the next call starts a new one. When the save fails the new tokens
//   are dropped and the old credential stays in the keychain.
// - Failures: MicrosoftOAuthError::invalidServerResponse for an account without Microsoft sign-in (nothing is
//   read); the keychain's, the JSON decoding's and the refresher's errors unchanged.
class MicrosoftOAuthAccessTokenService final : public Actor,
                                               public OAuthAccessTokenProviding,
                                               public std::enable_shared_from_this<MicrosoftOAuthAccessTokenService> {
 public:
  using LoadCredential = std::function<asio::awaitable<std::string>(std::string credentialReference)>;
  using SaveCredential = std::function<asio::awaitable<void>(std::string text, std::string credentialReference)>;
  using Now = std::function<Timestamp()>;

  MicrosoftOAuthAccessTokenService(const asio::any_io_executor& executor,
                                   std::shared_ptr<MicrosoftOAuthTokenRefreshing> refresher,
                                   LoadCredential loadCredential, SaveCredential saveCredential, Now now,
                                   double refreshLeeway);

  asio::awaitable<std::string> accessToken(MailAccount account) override;

 private:
  // A refresh ends with the new credential or the error its waiters rethrow (the task itself never fails, so no
  // error is reported twice).
  using RefreshOutcome = std::variant<MicrosoftOAuthCredential, std::exception_ptr>;
  struct Refresh {
    TaskHandle<RefreshOutcome> task;
    std::uint64_t id = 0;
  };
  asio::awaitable<std::string> accessTokenOnStrand(MailAccount account);
  TaskHandle<RefreshOutcome> startRefresh(const std::string& reference, MicrosoftOAuthCredential credential,
                                          std::string clientID, std::string tenantID);

  std::shared_ptr<MicrosoftOAuthTokenRefreshing> refresher_;
  LoadCredential loadCredential_;
  SaveCredential saveCredential_;
  Now now_;
  double refreshLeeway_;
  std::map<std::string, Refresh> refreshTasks_;
  std::uint64_t nextRefreshID_ = 0;
};

}  // namespace tolvanic
