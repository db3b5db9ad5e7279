/*
 * Works out, without I/O or state, whom a node change concerns and where it goes. The accounts
 * from boundAccounts feed rotationPool, whose result feeds nextRotationNode; isOnNode then tells
 * which accounts belong on the chosen node.
 */
#include "coordinator/node_rotation_pool.h"

#include <algorithm>

#include "common/text.h"

namespace tolvanic {

std::vector<MailAccount> boundAccounts(const std::vector<MailAccount>& accounts, const Uuid& profileID) {
  std::vector<MailAccount> bound;
  for (const auto& account : accounts)
    if (account.proxyBinding && account.proxyBinding->profileID == profileID) bound.push_back(account);
  return bound;
}

bool isOnNode(const MailAccount& account, const std::optional<std::string>& node) {
  const std::optional<std::string> own =
      account.proxyBinding ? account.proxyBinding->selectedNodeName : std::optional<std::string>();
  return optionalTextEquals(own, node);
}

std::vector<std::string> rotationPool(const std::vector<MailAccount>& bound) {
  std::vector<std::string> pool;
  for (const auto& account : bound) {
    if (!account.proxyBinding || !account.proxyBinding->selectedNodeName) continue;
    const auto& name = *account.proxyBinding->selectedNodeName;
    // Compared by textEquals, so equivalent spellings count as repeats: nodes C, A, C leave C, A
    // here and A, C after the sort.
    const bool known = std::any_of(pool.begin(), pool.end(), [&](const auto& seen) { return textEquals(seen, name); });
    if (!known) pool.push_back(name);
  }
  std::stable_sort(pool.begin(), pool.end(), [](const auto& a, const auto& b) { return textLess(a, b); });
  return pool;
}

std::optional<std::string> nextRotationNode(const std::vector<std::string>& pool,
                                            const std::optional<std::string>& current) {
  // A current node outside the pool is accepted: with A and B, D gives A. An empty pool gives
  // nothing.
  for (const auto& name : pool)
    if (!current || !textEquals(name, *current)) return name;
  return std::nullopt;
}

}  // namespace tolvanic
