#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "common/json.h"
#include "common/uuid.h"

namespace tolvanic {

// Issued by the lifecycle registry for one operation on one account; a step holding a token
// whose generation is no longer the account's current one discards its result.
struct AccountOperationToken {
  Uuid accountID;
  std::uint64_t generation = 0;

  // True when the token's generation differs from `currentGeneration`, in either direction.
  bool isStale(std::uint64_t currentGeneration) const { return generation != currentGeneration; }

  friend bool operator==(const AccountOperationToken&, const AccountOperationToken&) = default;
};

void to_json(Json& json, const AccountOperationToken& token);
void from_json(const Json& json, AccountOperationToken& token);

}  // namespace tolvanic

template <>
struct std::hash<tolvanic::AccountOperationToken> {
  std::size_t operator()(const tolvanic::AccountOperationToken& token) const;
};
