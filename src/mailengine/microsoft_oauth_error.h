#pragma once

#include <stdexcept>
#include <string>

#include "domain/classified_error.h"

namespace tolvanic {

// The one error of Microsoft sign-in and token handling; what() is the English description.
// A refusal by Microsoft (an OAuth error code, an expired, declined or incomplete sign-in) asks for a new sign-in and
// is permanent; Microsoft's own "temporarily_unavailable", "server_error", "slow_down" and "authorization_pending",
// and a reply it could not read, are temporary; a missing client ID is unsupported.
class MicrosoftOAuthError : public std::runtime_error, public ClassifiedError {
 public:
  enum class Kind {
    server,  // the OAuth "error" code with its description
    missingClientID,
    invalidServerResponse,  // also: no token provider, or an account that does not sign in with Microsoft
    authorizationExpired,
    authorizationDeclined,
    refreshTokenMissing,
  };

  static MicrosoftOAuthError server(std::string code, std::string description);
  static MicrosoftOAuthError missingClientID() { return MicrosoftOAuthError(Kind::missingClientID); }
  static MicrosoftOAuthError invalidServerResponse() { return MicrosoftOAuthError(Kind::invalidServerResponse); }
  static MicrosoftOAuthError authorizationExpired() { return MicrosoftOAuthError(Kind::authorizationExpired); }
  static MicrosoftOAuthError authorizationDeclined() { return MicrosoftOAuthError(Kind::authorizationDeclined); }
  static MicrosoftOAuthError refreshTokenMissing() { return MicrosoftOAuthError(Kind::refreshTokenMissing); }

  Kind kind() const { return kind_; }
  const std::string& code() const { return code_; }
  const std::string& description() const { return description_; }

  MailboxOperationFailure failureClass() const noexcept override;
  RetryClass retryClass() const noexcept override;

  friend bool operator==(const MicrosoftOAuthError& a, const MicrosoftOAuthError& b) {
    return a.kind_ == b.kind_ && a.code_ == b.code_ && a.description_ == b.description_;
  }

 private:
  explicit MicrosoftOAuthError(Kind kind, std::string code = {}, std::string description = {});

  Kind kind_;
  std::string code_;
  std::string description_;
};

}  // namespace tolvanic
