#pragma once

#include <optional>
#include <string>

#include "common/json.h"
#include "common/uuid.h"

namespace tolvanic {

// An account's binding to one proxy profile and node. rotationInterval is stored and compared
// but read by no rule: schedules use the bound profile's interval.
struct AccountProxyBinding {
  Uuid profileID;
  std::string profileName;
  std::optional<std::string> selectedNodeName;
  std::string transportSummary;
  std::optional<double> rotationInterval;

  friend bool operator==(const AccountProxyBinding& a, const AccountProxyBinding& b);
};

// "profileID", "profileName", "transportSummary" required; "selectedNodeName" and
// "rotationInterval" left out when absent.
void to_json(Json& json, const AccountProxyBinding& binding);
void from_json(const Json& json, AccountProxyBinding& binding);

}  // namespace tolvanic
