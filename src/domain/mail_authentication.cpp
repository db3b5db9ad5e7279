/*
 * Compares Microsoft sign-ins and converts the authentication variant to and from JSON, where the
 * "kind" text selects the alternative in both directions.
 */
#include "domain/mail_authentication.h"

#include "common/text.h"

namespace tolvanic {

// The defaulted comparison of MailAuthentication reaches this operator through the variant, so the
// textEquals rule applies there too.
bool operator==(const MailAuthentication::MicrosoftOAuth& a, const MailAuthentication::MicrosoftOAuth& b) {
  return textEquals(a.clientID, b.clientID) && textEquals(a.tenantID, b.tenantID);
}

void to_json(Json& json, const MailAuthentication& authentication) {
  json = Json::object();
  if (const auto* microsoft = authentication.microsoft()) {
    json::put(json, "kind", "microsoftOAuth");
    json::put(json, "clientID", microsoft->clientID);
    json::put(json, "tenantID", microsoft->tenantID);
  } else {
    json::put(json, "kind", "password");
  }
}

void from_json(const Json& json, MailAuthentication& authentication) {
  auto kind = json::required<std::string>(json, "kind");
  if (kind == "password") {
    authentication = MailAuthentication::password();
  } else if (kind == "microsoftOAuth") {
    auto clientID = json::required<std::string>(json, "clientID");
    // The tenant is filled in before the value is built, so
    // {"kind":"microsoftOAuth","clientID":"x"} reads with tenant "common" and is written back with
    // an explicit "tenantID".
    auto tenantID = json::optional<std::string>(json, "tenantID");
    authentication = MailAuthentication::microsoftOAuth(
        std::move(clientID), tenantID.value_or(std::string(MailAuthentication::defaultTenantID)));
  } else {
    throw DecodingError(DecodingErrorKind::dataCorrupted, {"kind"},
                        "Cannot initialize Kind from invalid String value " + kind);
  }
}

}  // namespace tolvanic
