/*
 * Gives each kind of sign-in error its message, its mailbox failure class and its retry class. The
 * message is fixed at construction, while the two classes are worked out on request from the kind
 * and, for server errors, the code. Both consult the same list of temporary codes, so a server
 * error is either unknown and temporary, or authenticationRequired and permanent.
 */
#include "mailengine/microsoft_oauth_error.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

namespace tolvanic {

namespace {

// Only a server error shows the caller's description, so an empty one there leaves what() empty;
// the other named kinds have fixed text.
std::string describe(MicrosoftOAuthError::Kind kind, const std::string& description) {
  using Kind = MicrosoftOAuthError::Kind;
  switch (kind) {
    case Kind::server:
      return description;
    case Kind::missingClientID:
      return "Microsoft application client ID is required.";
    case Kind::invalidServerResponse:
      return "Microsoft returned an invalid OAuth response.";
    case Kind::authorizationExpired:
      return "Microsoft sign-in expired. Start sign-in again.";
    case Kind::authorizationDeclined:
      return "Microsoft sign-in was declined.";
    case Kind::refreshTokenMissing:
      return "Microsoft did not return a refresh token. Ensure offline_access is permitted.";
  }
  return description;
}

// The OAuth error codes that say "later".
constexpr std::array<std::string_view, 4> temporaryServerCodes{"temporarily_unavailable", "server_error", "slow_down",
                                                               "authorization_pending"};

// The match is exact and case-sensitive: "slow_down" is found, but "Slow_Down" or an empty code is
// not and so counts as a refusal.
bool isTemporaryServerCode(const std::string& code) {
  return std::find(temporaryServerCodes.begin(), temporaryServerCodes.end(), code) != temporaryServerCodes.end();
}

}  // namespace

// The base class is initialised before the members, so describe() reads the description before it
// is moved into description_.
MicrosoftOAuthError::MicrosoftOAuthError(Kind kind, std::string code, std::string description)
    : std::runtime_error(describe(kind, description)),
      kind_(kind),
      code_(std::move(code)),
      description_(std::move(description)) {}

MicrosoftOAuthError MicrosoftOAuthError::server(std::string code, std::string description) {
  return MicrosoftOAuthError(Kind::server, std::move(code), std::move(description));
}

MailboxOperationFailure MicrosoftOAuthError::failureClass() const noexcept {
  switch (kind_) {
    case Kind::server:
      return isTemporaryServerCode(code_) ? MailboxOperationFailure::unknown
                                          : MailboxOperationFailure::authenticationRequired;
    case Kind::missingClientID:
      return MailboxOperationFailure::unsupported;
    // Unknown here goes with temporary in retryClass(): an unreadable reply does not show that the
    // sign-in itself was refused.
    case Kind::invalidServerResponse:
      return MailboxOperationFailure::unknown;
    case Kind::authorizationExpired:
    case Kind::authorizationDeclined:
    case Kind::refreshTokenMissing:
      return MailboxOperationFailure::authenticationRequired;
  }
  return MailboxOperationFailure::unknown;
}

RetryClass MicrosoftOAuthError::retryClass() const noexcept {
  switch (kind_) {
    case Kind::server:
      return isTemporaryServerCode(code_) ? RetryClass::temporary : RetryClass::permanent;
    case Kind::invalidServerResponse:
      return RetryClass::temporary;
    case Kind::missingClientID:
    case Kind::authorizationExpired:
    case Kind::authorizationDeclined:
    case Kind::refreshTokenMissing:
      return RetryClass::permanent;
  }
  // Reached only by a value outside the enumerators; permanent keeps such an error from being
  // retried.
  return RetryClass::permanent;
}

}  // namespace tolvanic
