#pragma once

#include <string>

#include "common/json.h"

namespace tolvanic {

// One node of a Clash source: its name and proxy type as the source states them.
struct ImportedProxyNode {
  std::string name;
  std::string type;

  friend bool operator==(const ImportedProxyNode& a, const ImportedProxyNode& b);
};

void to_json(Json& json, const ImportedProxyNode& node);
void from_json(const Json& json, ImportedProxyNode& node);

}  // namespace tolvanic
