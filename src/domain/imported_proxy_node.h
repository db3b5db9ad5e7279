#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

#include "common/json.h"

namespace tolvanic {

// One node of a Clash source: its name and proxy type as the source states them.
struct ImportedProxyNode {
  std::string name;
  std::string type;

  friend bool operator==(const ImportedProxyNode& a, const ImportedProxyNode& b);
};

// The most nodes one profile holds. Provider subscriptions carry tens to a few hundred nodes and the largest
// aggregated public lists a few thousand; beyond this a list is a dump rather than a choice, and reading it costs
// seconds and hundreds of megabytes.
inline constexpr std::size_t kMaxProxyNodesPerProfile = 10000;

// A subscription or Clash file lists more than kMaxProxyNodesPerProfile entries under "proxies". Nothing of it is
// kept: a cut list would silently drop the nodes a user picked.
class ProxyNodeLimitError : public std::runtime_error {
 public:
  ProxyNodeLimitError();
};

void to_json(Json& json, const ImportedProxyNode& node);
void from_json(const Json& json, ImportedProxyNode& node);

}  // namespace tolvanic
