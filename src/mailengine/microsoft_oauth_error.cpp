#include "mailengine/microsoft_oauth_error.h"

#include <utility>

namespace tolvanic {

namespace {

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

}  // namespace

MicrosoftOAuthError::MicrosoftOAuthError(Kind kind, std::string code, std::string description)
    : std::runtime_error(describe(kind, description)),
      kind_(kind),
      code_(std::move(code)),
      description_(std::move(description)) {}

MicrosoftOAuthError MicrosoftOAuthError::server(std::string code, std::string description) {
  return MicrosoftOAuthError(Kind::server, std::move(code), std::move(description));
}

}  // namespace tolvanic
