/*
 * Converts a token set to JSON text and back, using the same three member names in both directions
 * so that written text can be read again.
 */
#include "mailengine/microsoft_oauth_credential.h"

#include "common/json.h"

namespace tolvanic {

std::string MicrosoftOAuthCredential::jsonString() const {
  Json object = Json::object();
  json::put(object, "accessToken", accessToken);
  json::put(object, "refreshToken", refreshToken);
  // Timestamp counts seconds but the text holds milliseconds, so 1.5 s is written as 1500;
  // fromJsonString divides by the same factor.
  json::put(object, "expiresAt", expiresAt.unixSeconds() * 1000.0);
  return dumpJson(object);
}

MicrosoftOAuthCredential MicrosoftOAuthCredential::fromJsonString(std::string_view text) {
  const Json value = parseJson(text);
  const Json& object = json::requireObject(value);
  MicrosoftOAuthCredential credential;
  credential.accessToken = json::required<std::string>(object, "accessToken");
  credential.refreshToken = json::required<std::string>(object, "refreshToken");
  credential.expiresAt = Timestamp::fromUnixSeconds(json::required<double>(object, "expiresAt") / 1000.0);
  return credential;
}

}  // namespace tolvanic
