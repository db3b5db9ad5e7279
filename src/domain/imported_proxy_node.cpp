/*
 * Compares imported proxy nodes, converts them to and from JSON and words the error for a list
 * over the node limit.
 */
#include "domain/imported_proxy_node.h"

#include "common/text.h"

namespace tolvanic {

bool operator==(const ImportedProxyNode& a, const ImportedProxyNode& b) {
  return textEquals(a.name, b.name) && textEquals(a.type, b.type);
}

ProxyNodeLimitError::ProxyNodeLimitError()
    : std::runtime_error("The configuration lists more than " + std::to_string(kMaxProxyNodesPerProfile) +
                         " proxy nodes.") {}

void to_json(Json& json, const ImportedProxyNode& node) {
  json = Json::object();
  json::put(json, "name", node.name);
  json::put(json, "type", node.type);
}

void from_json(const Json& json, ImportedProxyNode& node) {
  // Name and type are both strings and positional, so their order must match the struct.
  node = ImportedProxyNode{json::required<std::string>(json, "name"), json::required<std::string>(json, "type")};
}

}  // namespace tolvanic
