/*
 * Converts account operation tokens to and from JSON and hashes them for use as keys in unordered
 * containers.
 */
#include "domain/account_operation_token.h"

#include "common/hash.h"

namespace tolvanic {

void to_json(Json& json, const AccountOperationToken& token) {
  json = Json::object();
  json::put(json, "accountID", token.accountID);
  json::put(json, "generation", token.generation);
}

void from_json(const Json& json, AccountOperationToken& token) {
  token =
      AccountOperationToken{json::required<Uuid>(json, "accountID"), json::required<std::uint64_t>(json, "generation")};
}

}  // namespace tolvanic

// Mixes in the same two fields that equality compares, so equal tokens hash alike.
std::size_t std::hash<tolvanic::AccountOperationToken>::operator()(const tolvanic::AccountOperationToken& token) const {
  std::size_t seed = std::hash<tolvanic::Uuid>{}(token.accountID);
  tolvanic::hashCombineValue(seed, token.generation);
  return seed;
}
