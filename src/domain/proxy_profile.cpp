/*
 * Decides whether a node counts as active in a profile, filters the rotation interval, and
 * compares and serialises profiles. The JSON carries the stored interval, not the effective one,
 * so a zero or negative value is kept as it is.
 */
#include "domain/proxy_profile.h"

#include <cmath>

#include "common/text.h"

namespace tolvanic {

bool ProxyProfile::isActiveNode(const std::optional<std::string>& nodeName) const {
  if (source.isManual()) return true;
  // This check must precede the one on nodeName: without an active node even an account with no
  // node may run, while with active node "A" it may not.
  if (!activeNodeName) return true;
  if (!nodeName) return false;
  return textEquals(*nodeName, *activeNodeName);
}

std::optional<double> ProxyProfile::effectiveRotationInterval() const {
  // NaN compares false, so it gives none too.
  if (rotationInterval && *rotationInterval > 0) return rotationInterval;
  return std::nullopt;
}

bool operator==(const ProxyProfile& a, const ProxyProfile& b) {
  // The interval is compared as a plain number, so a profile whose interval is NaN does not equal
  // even its own copy.
  return a.id == b.id && textEquals(a.name, b.name) && a.source == b.source && a.availableNodes == b.availableNodes &&
         optionalTextEquals(a.activeNodeName, b.activeNodeName) && a.rotationInterval == b.rotationInterval &&
         a.lastSubscriptionUpdatedAt == b.lastSubscriptionUpdatedAt;
}

void to_json(Json& json, const ProxyProfile& profile) {
  json = Json::object();
  json::put(json, "id", profile.id);
  json::put(json, "name", profile.name);
  json::put(json, "source", profile.source);
  json::put(json, "availableNodes", profile.availableNodes);
  json::putOptional(json, "activeNodeName", profile.activeNodeName);
  json::putOptional(json, "rotationInterval", profile.rotationInterval);
  json::putOptional(json, "lastSubscriptionUpdatedAt", profile.lastSubscriptionUpdatedAt);
}

void from_json(const Json& json, ProxyProfile& profile) {
  profile = ProxyProfile{
      json::required<Uuid>(json, "id"),
      json::required<std::string>(json, "name"),
      json::required<ProxySource>(json, "source"),
      json::required<std::vector<ImportedProxyNode>>(json, "availableNodes"),
      json::optional<std::string>(json, "activeNodeName"),
      json::optional<double>(json, "rotationInterval"),
      json::optional<Timestamp>(json, "lastSubscriptionUpdatedAt"),
  };
}

}  // namespace tolvanic
