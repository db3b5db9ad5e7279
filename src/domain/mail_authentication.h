#pragma once

#include <string>
#include <variant>

#include "common/json.h"

namespace tolvanic {

// How an account signs in. The secret itself lives in the keychain under the account's
// credentialReference: a password (or app password), or a Microsoft OAuth credential.
struct MailAuthentication {
  static constexpr std::string_view defaultTenantID = "common";

  struct Password {
    friend bool operator==(const Password&, const Password&) = default;
  };
  struct MicrosoftOAuth {
    std::string clientID;
    std::string tenantID = std::string(defaultTenantID);
    friend bool operator==(const MicrosoftOAuth& a, const MicrosoftOAuth& b);
  };

  std::variant<Password, MicrosoftOAuth> value;

  static MailAuthentication password() { return {Password{}}; }
  static MailAuthentication microsoftOAuth(std::string clientID, std::string tenantID = std::string(defaultTenantID)) {
    return {MicrosoftOAuth{std::move(clientID), std::move(tenantID)}};
  }

  bool isPassword() const { return std::holds_alternative<Password>(value); }
  // The Microsoft sign-in, or nullptr for a password account.
  const MicrosoftOAuth* microsoft() const { return std::get_if<MicrosoftOAuth>(&value); }

  friend bool operator==(const MailAuthentication&, const MailAuthentication&) = default;
};

// {"kind":"password"} or {"kind":"microsoftOAuth","clientID":...,"tenantID":...}. Reading:
// "kind" required; for microsoftOAuth "clientID" required and a missing or null "tenantID"
// gives "common"; for password every other key is ignored.
void to_json(Json& json, const MailAuthentication& authentication);
void from_json(const Json& json, MailAuthentication& authentication);

}  // namespace tolvanic
