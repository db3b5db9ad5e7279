#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/timestamp.h"
#include "common/uuid.h"
#include "domain/imported_proxy_node.h"
#include "domain/proxy_source.h"

namespace tolvanic {

// A named proxy profile; one of its nodes is active at a time.
struct ProxyProfile {
  Uuid id;
  std::string name;
  ProxySource source;
  std::vector<ImportedProxyNode> availableNodes;
  std::optional<std::string> activeNodeName;
  std::optional<double> rotationInterval;
  std::optional<Timestamp> lastSubscriptionUpdatedAt;

  // Whether accounts bound to `nodeName` may run: always for a manual profile or a profile
  // without an active node; never for no node; otherwise when the names are equal as text
  // (letter case counts, nothing trimmed).
  bool isActiveNode(const std::optional<std::string>& nodeName) const;

  // rotationInterval when present and greater than 0 (NaN is not), otherwise none.
  std::optional<double> effectiveRotationInterval() const;

  friend bool operator==(const ProxyProfile& a, const ProxyProfile& b);
};

// "id", "name", "source", "availableNodes" required; the other three left out when absent.
// Encoding fails for a non-finite rotationInterval.
void to_json(Json& json, const ProxyProfile& profile);
void from_json(const Json& json, ProxyProfile& profile);

}  // namespace tolvanic
