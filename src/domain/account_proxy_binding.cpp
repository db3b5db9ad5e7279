/*
 * Compares an account's proxy binding and converts it to and from JSON.
 */
#include "domain/account_proxy_binding.h"

#include "common/text.h"

namespace tolvanic {

// Names compare as text, so an accented letter equals its canonically equivalent decomposed form.
// An absent interval equals only another absent one, not 0.
bool operator==(const AccountProxyBinding& a, const AccountProxyBinding& b) {
  return a.profileID == b.profileID && textEquals(a.profileName, b.profileName) &&
         optionalTextEquals(a.selectedNodeName, b.selectedNodeName) &&
         textEquals(a.transportSummary, b.transportSummary) && a.rotationInterval == b.rotationInterval;
}

void to_json(Json& json, const AccountProxyBinding& binding) {
  json = Json::object();
  json::put(json, "profileID", binding.profileID);
  json::put(json, "profileName", binding.profileName);
  json::putOptional(json, "selectedNodeName", binding.selectedNodeName);
  json::put(json, "transportSummary", binding.transportSummary);
  json::putOptional(json, "rotationInterval", binding.rotationInterval);
}

void from_json(const Json& json, AccountProxyBinding& binding) {
  // The values are positional and must follow the field order of the struct: swapping the two
  // required strings would still compile.
  binding = AccountProxyBinding{
      json::required<Uuid>(json, "profileID"),
      json::required<std::string>(json, "profileName"),
      json::optional<std::string>(json, "selectedNodeName"),
      json::required<std::string>(json, "transportSummary"),
      json::optional<double>(json, "rotationInterval"),
  };
}

}  // namespace tolvanic
