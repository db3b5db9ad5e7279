/*
 * Compares manual proxy settings and converts them to and from JSON, carrying the password only as
 * its reference.
 */
#include "domain/manual_proxy_settings.h"

#include "common/text.h"

namespace tolvanic {

bool operator==(const ManualProxySettings& a, const ManualProxySettings& b) {
  // Texts go through the text helpers instead of std::string's own comparison; port and transport
  // compare directly.
  return textEquals(a.host, b.host) && a.port == b.port && a.transport == b.transport &&
         optionalTextEquals(a.username, b.username) && optionalTextEquals(a.passwordReference, b.passwordReference);
}

void to_json(Json& json, const ManualProxySettings& settings) {
  json = Json::object();
  json::put(json, "host", settings.host);
  json::put(json, "port", settings.port);
  json::put(json, "transport", settings.transport);
  json::putOptional(json, "username", settings.username);
  json::putOptional(json, "passwordReference", settings.passwordReference);
}

void from_json(const Json& json, ManualProxySettings& settings) {
  // The values follow the declaration order of the fields. The whole object is built before the
  // assignment, so a read that throws leaves the old settings untouched.
  settings = ManualProxySettings{
      json::required<std::string>(json, "host"),
      json::required<std::int64_t>(json, "port"),
      json::required<ProxyTransportKind>(json, "transport"),
      json::optional<std::string>(json, "username"),
      json::optional<std::string>(json, "passwordReference"),
  };
}

}  // namespace tolvanic
